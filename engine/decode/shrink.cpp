#include "engine/decode/shrink.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/decode/bit_input.h"

namespace engine {

namespace {

constexpr unsigned kCodes = 8192;  // 13-bit codes
constexpr unsigned kControl = 256;
constexpr unsigned kFirstFree = 257;
constexpr unsigned kWords = kCodes / 64;
constexpr std::size_t kChunk = std::size_t{64} << 10;

class ShrinkDecoder final : public Decoder {
 public:
  ShrinkDecoder(ByteSource& in, const DecodeParams& params)
      : in_(in), plain_size_(params.plain_size), out_buffer_(new std::uint8_t[kChunk + kCodes]) {
    std::fill(std::begin(free_), std::end(free_), ~std::uint64_t{0});
    free_[0] = free_[1] = free_[2] = free_[3] = 0;
    free_[4] = ~std::uint64_t{1};  // codes 0..256 are never handed out
    std::fill(std::begin(unreferenced_), std::end(unreferenced_), ~std::uint64_t{0});
  }

  std::size_t Read(std::uint8_t* out, std::size_t max) override {
    return HandOutProduced(out_buffer_.get(), out_, pos_, failed_, out, max, [this] {
      if (ended_) return false;
      Fill();
      return true;
    });
  }

 private:
  [[noreturn]] static void Damaged(const char* why) { throw DecodeError(why); }

  bool IsEntry(unsigned code) const { return entries_[code / 64] >> (code % 64) & 1; }

  // The lowest code a new entry takes, or kCodes when the dictionary is full.
  unsigned NextFree() {
    while (cursor_ < kWords && free_[cursor_] == 0) ++cursor_;
    if (cursor_ == kWords) return kCodes;
    return cursor_ * 64 + static_cast<unsigned>(__builtin_ctzll(free_[cursor_]));
  }

  void AddEntry(unsigned code, unsigned prefix, std::uint8_t suffix) {
    prefix_[code] = static_cast<std::uint16_t>(prefix);
    suffix_[code] = suffix;
    entries_[code / 64] |= std::uint64_t{1} << (code % 64);
    free_[code / 64] &= ~(std::uint64_t{1} << (code % 64));
    if (refs_[prefix]++ == 0) unreferenced_[prefix / 64] &= ~(std::uint64_t{1} << (prefix % 64));
  }

  // Frees every entry that no entry names as its prefix. The codes handed out
  // next are then all codes no entry names, lowest first, as PKZIP does; a
  // cleared code that an orphaned entry still names stays unused.
  void PartialClear() {
    unsigned released = 0;
    for (unsigned w = 0; w < kWords; ++w) {
      std::uint64_t keep_out = w < 4 ? ~std::uint64_t{0} : w == 4 ? 1 : 0;
      free_[w] = unreferenced_[w] & ~keep_out;
      std::uint64_t leaves = entries_[w] & free_[w];
      entries_[w] &= ~leaves;
      for (; leaves != 0; leaves &= leaves - 1) {
        unsigned code = w * 64 + static_cast<unsigned>(__builtin_ctzll(leaves));
        released_[released++] = prefix_[code];
      }
    }
    // Only now: an entry freed here does not free its prefix in the same clear.
    for (unsigned i = 0; i < released; ++i) {
      unsigned prefix = released_[i];
      if (--refs_[prefix] == 0) unreferenced_[prefix / 64] |= std::uint64_t{1} << (prefix % 64);
    }
    cursor_ = 0;
  }

  // Decodes until a chunk is ready or the codes run out.
  void Fill() {
    if (out_ == pos_) out_ = pos_ = 0;
    while (pos_ < kChunk) {
      if (!in_.Have(code_size_)) {
        // The rest is the last byte's padding.
        if (total_ < plain_size_) Damaged("the compressed data ends early");
        ended_ = true;
        return;
      }
      unsigned code = in_.Take(code_size_);
      if (code != kControl) {
        Emit(code);
        continue;
      }
      if (!in_.Have(code_size_)) Damaged("the compressed data ends inside a control code");
      switch (in_.Take(code_size_)) {
        case 1:
          if (code_size_ == 13) Damaged("the code size grows past 13 bits");
          ++code_size_;
          break;
        case 2: PartialClear(); break;
        default: Damaged("an unknown control code");
      }
    }
  }

  // Writes the string of `code` to the output and adds the entry the
  // previous code and this string's first byte make.
  void Emit(unsigned code) {
    std::uint8_t* out = out_buffer_.get() + pos_;
    if (previous_ < 0) {
      if (code > 255) Damaged("the first code is not a literal");
      *out = static_cast<std::uint8_t>(code);
      ++pos_;
      ++total_;
      previous_ = static_cast<int>(code);
      previous_first_ = static_cast<std::uint8_t>(code);
      return;
    }
    const unsigned next_free = NextFree();
    bool added = false;
    // The string is built backwards from its last byte.
    std::uint8_t* const end = string_ + kCodes;
    std::uint8_t* p = end;
    unsigned node = code;
    if (code >= kFirstFree && !IsEntry(code)) {
      // The code about to be added, used at once: the previous string and its first byte.
      if (code != next_free) Damaged("a code is used before it is defined");
      *--p = previous_first_;
      node = static_cast<unsigned>(previous_);
    }
    while (node >= kFirstFree) {
      if (!IsEntry(node)) {
        // An entry made with a prefix a partial clear had freed: that prefix
        // is the code about to be added, so it is the previous string and its first byte.
        if (node != next_free || added) Damaged("a code refers to a cleared code");
        AddEntry(node, static_cast<unsigned>(previous_), previous_first_);
        added = true;
      }
      if (p == string_) Damaged("a code's string loops");
      *--p = suffix_[node];
      node = prefix_[node];
    }
    if (node == kControl || p == string_) Damaged("a code's string loops");
    *--p = static_cast<std::uint8_t>(node);

    const std::size_t length = static_cast<std::size_t>(end - p);
    std::memcpy(out, p, length);
    pos_ += length;
    total_ += length;
    if (!added && next_free < kCodes) AddEntry(next_free, static_cast<unsigned>(previous_), *p);
    previous_ = static_cast<int>(code);
    previous_first_ = *p;
  }

  BitInput in_;
  const std::uint64_t plain_size_;
  std::unique_ptr<std::uint8_t[]> out_buffer_;  // a chunk, plus room for one string
  std::size_t pos_ = 0;
  std::size_t out_ = 0;
  std::uint64_t total_ = 0;
  bool ended_ = false;
  bool failed_ = false;

  unsigned code_size_ = 9;
  int previous_ = -1;
  std::uint8_t previous_first_ = 0;
  std::uint16_t prefix_[kCodes] = {};
  std::uint8_t suffix_[kCodes] = {};
  std::uint16_t refs_[kCodes] = {};         // entries naming each code as their prefix
  std::uint64_t entries_[kWords] = {};      // codes that hold an entry
  std::uint64_t free_[kWords] = {};         // codes a new entry may take
  std::uint64_t unreferenced_[kWords] = {};  // codes no entry names
  unsigned cursor_ = 0;                     // no free code in the words before it
  std::uint16_t released_[kCodes];
  std::uint8_t string_[kCodes];
};

}  // namespace

std::unique_ptr<Decoder> MakeShrinkDecoder(ByteSource& in, const DecodeParams& params) {
  return std::make_unique<ShrinkDecoder>(in, params);
}

}  // namespace engine
