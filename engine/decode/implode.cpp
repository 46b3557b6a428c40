#include "engine/decode/implode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/decode/bit_input.h"

namespace engine {

namespace {

constexpr unsigned kMaxBits = 16;
constexpr std::size_t kHistory = std::size_t{8} << 10;
constexpr std::size_t kMaxMatch = 63 + 255 + 3;
constexpr std::size_t kChunk = std::size_t{64} << 10;
constexpr std::size_t kLimit = kHistory + kChunk;

[[noreturn]] void Damaged(const char* why) { throw DecodeError(why); }

// A Shannon-Fano code as PKZIP sends it: a bit length per value. Its codes
// are the complements of the canonical Huffman codes of those lengths, which
// is how they are decoded.
class ShannonFanoCode {
 public:
  // Reads the compressed length list: a byte giving the number of bytes that
  // follow, less one, each with a length (low four bits, less one) and a
  // repeat count (high four bits, less one).
  void Read(BitInput& in, unsigned values) {
    std::uint8_t lens[256];
    unsigned bytes = in.Take(8) + 1;
    unsigned filled = 0;
    for (unsigned i = 0; i < bytes; ++i) {
      unsigned byte = in.Take(8);
      unsigned len = (byte & 15) + 1;
      unsigned repeat = (byte >> 4) + 1;
      if (repeat > values - filled) Damaged("a Shannon-Fano tree has too many lengths");
      std::memset(lens + filled, static_cast<int>(len), repeat);
      filled += repeat;
    }
    if (filled != values) Damaged("a Shannon-Fano tree has too few lengths");

    std::fill(std::begin(count_), std::end(count_), 0);
    for (unsigned v = 0; v < values; ++v) ++count_[lens[v]];
    // PKZIP's trees fill the code space exactly; any other is damage.
    std::uint32_t left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      left <<= 1;
      if (count_[len] > left) Damaged("a Shannon-Fano tree is over-subscribed");
      left -= count_[len];
    }
    if (left != 0) Damaged("a Shannon-Fano tree is incomplete");
    unsigned offset[kMaxBits + 1] = {};
    for (unsigned len = 1; len < kMaxBits; ++len) offset[len + 1] = offset[len] + count_[len];
    for (unsigned v = 0; v < values; ++v) symbol_[offset[lens[v]]++] = static_cast<std::uint8_t>(v);
  }

  unsigned Decode(BitInput& in) const {
    std::uint32_t bits = ~in.Peek(kMaxBits);
    unsigned code = 0;
    unsigned first = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      code |= bits & 1;
      bits >>= 1;
      if (code - first < count_[len]) {
        in.Drop(len);
        return symbol_[index + code - first];
      }
      index += count_[len];
      first = (first + count_[len]) << 1;
      code <<= 1;
    }
    Damaged("a code is not in its Shannon-Fano tree");  // unreachable for a complete code
  }

 private:
  unsigned count_[kMaxBits + 1] = {};
  std::uint8_t symbol_[256] = {};
};

class ImplodeDecoder final : public Decoder {
 public:
  ImplodeDecoder(ByteSource& in, const DecodeParams& params)
      : in_(in),
        plain_size_(params.plain_size),
        low_distance_bits_(params.flags & 2 ? 7 : 6),
        literal_tree_(params.flags & 4),
        min_match_(literal_tree_ ? 3 : 2),
        window_(new std::uint8_t[kLimit + kMaxMatch]) {
    // The history before the first byte reads as zeros.
    std::memset(window_.get(), 0, kHistory);
  }

  std::size_t Read(std::uint8_t* out, std::size_t max) override {
    return HandOutProduced(window_.get(), out_, pos_, failed_, out, max, [this] {
      if (total_ == plain_size_) return false;
      Fill();
      return true;
    });
  }

 private:
  void Fill() {
    if (!trees_read_) {
      if (literal_tree_) literals_.Read(in_, 256);
      lengths_.Read(in_, 64);
      distances_.Read(in_, 64);
      trees_read_ = true;
    }
    if (pos_ >= kLimit) {
      std::memmove(window_.get(), window_.get() + pos_ - kHistory, kHistory);
      pos_ = out_ = kHistory;
    }
    std::uint8_t* const window = window_.get();
    while (pos_ < kLimit && total_ < plain_size_) {
      if (in_.Take(1)) {
        window[pos_++] = static_cast<std::uint8_t>(literal_tree_ ? literals_.Decode(in_) : in_.Take(8));
        ++total_;
        continue;
      }
      std::size_t distance = in_.Take(low_distance_bits_);
      distance |= std::size_t{distances_.Decode(in_)} << low_distance_bits_;
      ++distance;
      unsigned code = lengths_.Decode(in_);
      std::size_t length = code + min_match_;
      if (code == 63) length += in_.Take(8);
      // The stream holds no more than the declared size: a match past it is cut there.
      length = static_cast<std::size_t>(std::min<std::uint64_t>(length, plain_size_ - total_));
      const std::uint8_t* from = window + pos_ - distance;
      std::uint8_t* to = window + pos_;
      for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
      pos_ += length;
      total_ += length;
    }
  }

  BitInput in_;
  const std::uint64_t plain_size_;
  const unsigned low_distance_bits_;
  const bool literal_tree_;
  const unsigned min_match_;
  std::unique_ptr<std::uint8_t[]> window_;  // history, a chunk, room for one match
  std::size_t pos_ = kHistory;
  std::size_t out_ = kHistory;
  std::uint64_t total_ = 0;
  bool trees_read_ = false;
  bool failed_ = false;
  ShannonFanoCode literals_;
  ShannonFanoCode lengths_;
  ShannonFanoCode distances_;
};

}  // namespace

std::unique_ptr<Decoder> MakeImplodeDecoder(ByteSource& in, const DecodeParams& params) {
  return std::make_unique<ImplodeDecoder>(in, params);
}

}  // namespace engine
