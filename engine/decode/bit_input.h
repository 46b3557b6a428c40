#pragma once
// A ByteSource read a few bits at a time, low bit of each byte first, as the
// legacy ZIP methods (Shrink, Implode) store their codes. Speed matters
// little there; Deflate64 has a faster reader of its own.

#include <cstdint>
#include <memory>

#include "engine/decode/decoder.h"

namespace engine {

class BitInput {
 public:
  explicit BitInput(ByteSource& in);
  BitInput(const BitInput&) = delete;
  BitInput& operator=(const BitInput&) = delete;

  // Whether `n` (at most 32) more bits are there.
  bool Have(unsigned n) {
    while (count_ < n) {
      if (!MoreByte()) return false;
    }
    return true;
  }
  // The next `n` bits (at most 32) without taking them; zeros past the end.
  std::uint32_t Peek(unsigned n) {
    Have(n);
    return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
  }
  // Takes `n` bits; a DecodeError when the data ends before them.
  void Drop(unsigned n) {
    if (count_ < n) throw DecodeError("the compressed data ends early");
    bits_ >>= n;
    count_ -= n;
  }
  std::uint32_t Take(unsigned n) {
    std::uint32_t value = Peek(n);
    Drop(n);
    return value;
  }

 private:
  bool MoreByte();

  ByteSource& in_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  bool done_ = false;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
};

}  // namespace engine
