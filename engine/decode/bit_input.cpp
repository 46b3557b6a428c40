#include "engine/decode/bit_input.h"

namespace engine {

namespace {
constexpr std::size_t kBufferSize = std::size_t{64} << 10;
}  // namespace

BitInput::BitInput(ByteSource& in) : in_(in), buffer_(new std::uint8_t[kBufferSize]) {
  next_ = end_ = buffer_.get();
}

bool BitInput::MoreByte() {
  if (next_ == end_) {
    if (done_) return false;
    std::size_t got = in_.Read(buffer_.get(), kBufferSize);
    if (got == 0) {
      done_ = true;
      return false;
    }
    next_ = buffer_.get();
    end_ = next_ + got;
  }
  bits_ |= std::uint64_t{*next_++} << count_;
  count_ += 8;
  return true;
}

}  // namespace engine
