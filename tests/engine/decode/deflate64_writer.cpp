/*
 * Writes fixed-code and stored Deflate64 blocks through a BitWriter, and adds to expected_ what
 * each written literal, match or stored block decodes to.
 */
#include "tests/engine/decode/deflate64_writer.h"

namespace decoder_testing {

void FixedWriter::StartFixed(bool final) {
  // Block header: the final bit, then type 1, fixed codes.
  bits_.Bits(final, 1);
  bits_.Bits(1, 2);
}

void FixedWriter::Stored(bool final, const std::string& data) {
  bits_.Bits(final, 1);
  // Type 0, stored: after alignment, the 16-bit length and its ones' complement.
  bits_.Bits(0, 2);
  bits_.AlignToByte();
  bits_.Bits(static_cast<std::uint32_t>(data.size()), 16);
  bits_.Bits(~static_cast<std::uint32_t>(data.size()) & 0xFFFF, 16);
  for (char c : data) bits_.Byte(static_cast<std::uint8_t>(c));
  expected_ += data;
}

void FixedWriter::Literal(char c) {
  Symbol(static_cast<std::uint8_t>(c));
  expected_ += c;
}

void FixedWriter::Match(unsigned length, unsigned distance) {
  static const unsigned kBase[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,
                                     27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
  static const unsigned kExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
  // Lengths past 257 use symbol 285 with 16 extra bits of length − 3: 65538 sends 65535.
  if (length > 257) {
    Symbol(285);
    bits_.Bits(length - 3, 16);
  } else {
    // The largest base not above `length`: 12 gives base 11, symbol 265 and one extra bit of 1.
    unsigned k = 27;
    while (kBase[k] > length) --k;
    Symbol(257 + k);
    bits_.Bits(length - kBase[k], kExtra[k]);
  }
  unsigned code = 0;
  // Bases grow by 2^extra: distance 5 passes codes 0 to 3 (bases 1 to 4) and takes code 4, base 5,
  // one extra bit of 0.
  for (unsigned base = 1;; ++code) {
    unsigned extra = code < 4 ? 0 : code / 2 - 1;
    if (distance < base + (1u << extra)) {
      bits_.Code(code, 5);
      bits_.Bits(distance - base, extra);
      break;
    }
    base += 1u << extra;
  }
  if (distance > expected_.size()) return;  // a damaged stream: nothing to expect
  for (unsigned i = 0; i < length; ++i) expected_ += expected_[expected_.size() - distance];
}

// The fixed code's four ranges, with 8, 9, 7 and 8 bits.
void FixedWriter::Symbol(unsigned symbol) {
  if (symbol < 144) {
    bits_.Code(0x30 + symbol, 8);
  } else if (symbol < 256) {
    bits_.Code(0x190 + symbol - 144, 9);
  } else if (symbol < 280) {
    bits_.Code(symbol - 256, 7);
  } else {
    bits_.Code(0xC0 + symbol - 280, 8);
  }
}

}  // namespace decoder_testing
