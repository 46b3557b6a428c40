/*
 * Encodes bytes as Shrink codes with a greedy LZW dictionary keyed by (prefix code, byte). Run
 * extends the current code while an entry for it and the next byte exists, writes it once none
 * does, and then gives that pair the lowest free code. Write widens the code size with a 256, 1
 * control code whenever a code needs more bits. A partial clear, written as 256, 2, comes when no
 * code is free or every clear_every codes, and rebuilds the free list from the codes that no entry
 * names as its prefix.
 */
#include "tests/engine/decode/shrink_encoder.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tests/engine/decode/decoder_test_support.h"

namespace decoder_testing {

namespace {

constexpr unsigned kCodes = 8192;

class Shrinker {
 public:
  explicit Shrinker(unsigned clear_every) : clear_every_(clear_every) {
    // Codes 0 to 255 are the bytes and 256 is the control code, so entries start at 257; filling
    // downward leaves 257 at the back, where new entries take from.
    for (unsigned code = kCodes; code-- > 257;) free_.push_back(static_cast<std::uint16_t>(code));
  }

  std::string Run(const std::string& data) {
    if (data.empty()) return "";
    unsigned current = static_cast<std::uint8_t>(data[0]);
    for (std::size_t i = 1; i < data.size(); ++i) {
      auto byte = static_cast<std::uint8_t>(data[i]);
      auto found = entries_.find(Key(current, byte));
      if (found != entries_.end()) {
        current = found->second;
        continue;
      }
      Write(current);
      if (free_.empty() || (clear_every_ != 0 && ++codes_ % clear_every_ == 0)) {
        PartialClear();
        bits_.Bits(256, size_);
        bits_.Bits(2, size_);
      }
      if (!free_.empty()) {
        unsigned code = free_.back();
        free_.pop_back();
        // current may have been freed by the clear just made, so the new entry can name a freed
        // code as its prefix.
        entries_[Key(current, byte)] = code;
        prefix_[code] = static_cast<std::uint16_t>(current);
        suffix_[code] = byte;
        used_[code] = true;
      }
      current = byte;
    }
    Write(current);
    return bits_.Finish();
  }

 private:
  static std::uint32_t Key(unsigned prefix, std::uint8_t byte) { return prefix << 8 | byte; }

  void Write(unsigned code) {
    // Size only grows: code 512 at 9 bits first writes 256, 1 at 9 bits, then goes out in 10 bits.
    while (code >= (1u << size_)) {
      bits_.Bits(256, size_);
      bits_.Bits(1, size_);
      ++size_;
    }
    bits_.Bits(code, size_);
  }

  // Frees the entries no entry names as its prefix; new entries take the
  // codes no entry names, lowest first.
  void PartialClear() {
    std::vector<bool> is_prefix(kCodes);
    for (unsigned code = 257; code < kCodes; ++code) {
      if (used_[code]) is_prefix[prefix_[code]] = true;
    }
    free_.clear();
    for (unsigned code = kCodes; code-- > 257;) {
      if (is_prefix[code]) continue;
      if (used_[code]) {
        entries_.erase(Key(prefix_[code], suffix_[code]));
        used_[code] = false;
      }
      free_.push_back(static_cast<std::uint16_t>(code));
    }
  }

  const unsigned clear_every_;
  unsigned codes_ = 0;
  unsigned size_ = 9;
  BitWriter bits_;
  std::unordered_map<std::uint32_t, unsigned> entries_;  // (prefix, byte) -> code
  std::vector<std::uint16_t> free_;                      // lowest last
  std::uint16_t prefix_[kCodes] = {};
  std::uint8_t suffix_[kCodes] = {};
  bool used_[kCodes] = {};
};

}  // namespace

std::string Shrink(const std::string& data, unsigned clear_every) { return Shrinker(clear_every).Run(data); }

}  // namespace decoder_testing
