#pragma once
// The compressed bytes a library decoder has been handed and not yet used,
// refilled from the entry's ByteSource a large piece at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/decoder.h"

namespace engine {

class DecoderInput {
 public:
  static constexpr std::size_t kCapacity = std::size_t{256} << 10;

  explicit DecoderInput(ByteSource& source) : source_(source), buffer_(new std::uint8_t[kCapacity]) {}

  const std::uint8_t* data() const { return buffer_.get() + used_; }
  std::size_t size() const { return held_ - used_; }
  void Consume(std::size_t n) { used_ += n; }
  // True once the source has nothing more to give.
  bool exhausted() const { return exhausted_; }

  // When everything held is used, reads the next piece; whether anything is held.
  bool Refill() {
    if (size() > 0) return true;
    if (exhausted_) return false;
    used_ = 0;
    held_ = source_.Read(buffer_.get(), kCapacity);
    if (held_ == 0) exhausted_ = true;
    return held_ > 0;
  }

 private:
  ByteSource& source_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
  std::size_t held_ = 0;
  bool exhausted_ = false;
};

}  // namespace engine
