#pragma once
// The Huffman side of Deflate64: how a decode table entry is packed, the
// symbols of the literal/length, distance and precode alphabets (Deflate64's
// own: length 285 takes 16 extra bits, distances go to 64 KiB), and the
// builder that turns a block's code lengths into a two-level decode table.

#include <cstddef>
#include <cstdint>

namespace engine::deflate64 {

// A decode table entry: the value (literal, length or distance base, or a
// subtable's start) in bits 16..31, the extra bits to read (or a subtable's
// index bits) in 8..15, the kind in 5..7 and the bits the code takes in 0..4.
enum Kind : std::uint32_t { kMatch = 0, kLiteral = 1, kEndOfBlock = 2, kSubtable = 3, kInvalid = 4 };

constexpr std::uint32_t Entry(std::uint32_t kind, std::uint32_t value, std::uint32_t extra = 0) {
  return value << 16 | extra << 8 | kind << 5;
}
inline std::uint32_t KindOf(std::uint32_t e) { return e >> 5 & 7; }
inline unsigned BitsOf(std::uint32_t e) { return e & 31; }
inline unsigned ExtraOf(std::uint32_t e) { return e >> 8 & 0xFF; }
inline std::uint32_t ValueOf(std::uint32_t e) { return e >> 16; }
inline std::uint64_t Mask(unsigned n) { return (std::uint64_t{1} << n) - 1; }

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLitBits = 10;
constexpr unsigned kDistBits = 8;
constexpr unsigned kPrecodeBits = 7;
constexpr unsigned kLitSymbols = 288;
constexpr unsigned kDistSymbols = 32;
constexpr unsigned kPrecodeSymbols = 19;
// Each subtable holds at least one code, so these bound every table.
constexpr std::size_t kLitTableSize = (1u << kLitBits) + kLitSymbols * (1u << (kMaxCodeBits - kLitBits));
constexpr std::size_t kDistTableSize = (1u << kDistBits) + kDistSymbols * (1u << (kMaxCodeBits - kDistBits));
constexpr std::size_t kPrecodeTableSize = 1u << kPrecodeBits;

// What a table entry decodes to, per symbol, and the fixed block's code lengths.
struct SymbolTables {
  std::uint32_t lit[kLitSymbols];
  std::uint32_t dist[kDistSymbols];
  std::uint32_t precode[kPrecodeSymbols];
  std::uint8_t fixed_lit[kLitSymbols];
  std::uint8_t fixed_dist[kDistSymbols];

  SymbolTables();
};

const SymbolTables& Symbols();

// Fills `table` for the canonical code with lengths `lens` (0 = unused): a
// primary table indexed by the next `root` bits of the stream, and one
// subtable per prefix of longer codes. False when the lengths over-subscribe
// the code space. An incomplete code is taken; its unused codes decode as
// kInvalid, so only a stream that uses one fails.
bool BuildTable(const std::uint8_t* lens, unsigned n, const std::uint32_t* symbols, unsigned root,
                std::uint32_t* table, std::size_t capacity);

}  // namespace engine::deflate64
