/*
 * Builds the per-symbol decode entries of the three Deflate64 alphabets once, through Symbols(),
 * and turns a block's code lengths into two-level lookup tables with BuildTable. BuildTable sorts
 * the symbols into canonical order, assigns their codes and stores each one bit-reversed, since
 * the stream is read least significant bit first. Each entry it writes is the symbol's entry with
 * the code's bit count ORed into the low bits, or a subtable link in the primary part.
 */
#include "engine/decode/deflate64_huffman.h"

#include <algorithm>
#include <iterator>

namespace engine::deflate64 {

SymbolTables::SymbolTables() {
  // Length bases and extra bits for codes 257..285; the last, 285, is Deflate64's base 3 with 16
  // extra bits.
  static const std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
  static const std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
  // Literals 0..255, end of block 256 and length codes 257..285; only the fixed code gives 286 and
  // 287 lengths, and they decode as kInvalid.
  for (unsigned s = 0; s < 256; ++s) lit[s] = Entry(kLiteral, s);
  lit[256] = Entry(kEndOfBlock, 0);
  for (unsigned s = 257; s < 286; ++s) lit[s] = Entry(kMatch, kLengthBase[s - 257], kLengthExtra[s - 257]);
  lit[286] = lit[287] = Entry(kInvalid, 0);
  // Distances: two codes per extra bit count, 0..14 extra bits.
  std::uint32_t base = 1;
  for (unsigned s = 0; s < kDistSymbols; ++s) {
    // Example: s = 4 has 1 extra bit and base 5; s = 31 has 14 and base 49153, so the largest
    // distance is 65536.
    unsigned extra = s < 4 ? 0 : s / 2 - 1;
    dist[s] = Entry(kMatch, base, extra);
    base += 1u << extra;
  }
  // A precode symbol decodes to itself, read as a length or a repeat code.
  for (unsigned s = 0; s < kPrecodeSymbols; ++s) precode[s] = Entry(kLiteral, s);
  for (unsigned s = 0; s < kLitSymbols; ++s) fixed_lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  std::fill(std::begin(fixed_dist), std::end(fixed_dist), 5);
}

const SymbolTables& Symbols() {
  // Built on the first call; the initialisation of a function-local static is thread-safe from
  // C++11 on.
  static const SymbolTables tables;
  return tables;
}

namespace {

// Reverses the low length bits: 0b110 of length 3 becomes 0b011.
unsigned Reverse(unsigned code, unsigned length) {
  unsigned reversed = 0;
  for (unsigned i = 0; i < length; ++i, code >>= 1) reversed = reversed << 1 | (code & 1);
  return reversed;
}

}  // namespace

bool BuildTable(const std::uint8_t* lens, unsigned n, const std::uint32_t* symbols, unsigned root,
                std::uint32_t* table, std::size_t capacity) {
  unsigned count[kMaxCodeBits + 1] = {};
  for (unsigned s = 0; s < n; ++s) ++count[lens[s]];
  // Unused symbols are counted under length 0 and then dropped.
  count[0] = 0;
  // left is the codes still free at each length; below zero the lengths over-subscribe. Example:
  // three codes of length 1 leave 2 - 3 = -1.
  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left = (left << 1) - static_cast<int>(count[len]);
    if (left < 0) return false;
  }
  unsigned offset[kMaxCodeBits + 2] = {};
  // offset[len] is where codes of length len start in sorted, giving canonical order: by length,
  // then by symbol.
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) offset[len + 1] = offset[len] + count[len];
  std::uint16_t sorted[kLitSymbols];
  unsigned used = offset[kMaxCodeBits + 1];
  for (unsigned s = 0; s < n; ++s) {
    if (lens[s] != 0) sorted[offset[lens[s]]++] = static_cast<std::uint16_t>(s);
  }

  const std::uint32_t invalid = Entry(kInvalid, 0);
  const std::size_t primary = std::size_t{1} << root;
  std::fill(table, table + primary, invalid);
  std::size_t next_free = primary;
  std::size_t sub_start = 0;
  unsigned sub_bits = 0;
  unsigned sub_prefix = ~0u;
  unsigned code = 0;
  unsigned previous_len = 0;
  for (unsigned k = 0; k < used; ++k) {
    unsigned s = sorted[k];
    unsigned len = lens[s];
    // Canonical codes are consecutive within a length and shift left when the length grows.
    code <<= len - previous_len;
    previous_len = len;
    unsigned reversed = Reverse(code, len);
    if (len <= root) {
      // A short code fills every primary slot whose low len bits match it: with root 10 and len 7,
      // 8 slots spaced 128 apart.
      for (std::size_t i = reversed; i < primary; i += std::size_t{1} << len) table[i] = symbols[s] | len;
    } else {
      unsigned prefix = reversed & static_cast<unsigned>(primary - 1);
      // Codes sharing a primary prefix come one after another in canonical order, so one subtable
      // is open at a time.
      if (prefix != sub_prefix) {
        // Big enough for every code still to come under this prefix.
        unsigned bits = len - root;
        int room = 1 << bits;
        // Grows a bit at a time while the codes of the current width still to come leave room.
        // Example: root 10, len 12 and 4 twelve-bit codes left give room 4 - 4 = 0, a 2-bit
        // subtable.
        while (bits + root < kMaxCodeBits) {
          room -= static_cast<int>(count[bits + root]);
          if (room <= 0) break;
          ++bits;
          room <<= 1;
        }
        if (next_free + (std::size_t{1} << bits) > capacity) return false;
        sub_prefix = prefix;
        sub_start = next_free;
        sub_bits = bits;
        next_free += std::size_t{1} << bits;
        std::fill(table + sub_start, table + next_free, invalid);
        // The primary entry carries the subtable's start and index width, and takes root bits
        // itself.
        table[prefix] = Entry(kSubtable, static_cast<std::uint32_t>(sub_start), bits) | root;
      }
      for (std::size_t i = reversed >> root; i < (std::size_t{1} << sub_bits); i += std::size_t{1} << (len - root)) {
        table[sub_start + i] = symbols[s] | (len - root);
      }
    }
    // count now holds only the codes still to place, which the subtable sizing relies on.
    --count[len];
    ++code;
  }
  return true;
}

}  // namespace engine::deflate64
