#pragma once
// An Implode (ZIP method 6) encoder for the tests: a greedy LZ77 parse, then
// Shannon-Fano trees made from the token counts, written as PKZIP writes them.

#include <cstdint>
#include <string>
#include <vector>

namespace decoder_testing {

struct ImplodeToken {
  bool literal = true;
  std::uint8_t byte = 0;
  unsigned length = 0;
  unsigned distance = 0;
};

// The general purpose flags of an imploded entry.
constexpr std::uint16_t kLargeWindow = 2;  // 8 KiB, else 4 KiB
constexpr std::uint16_t kLiteralTree = 4;  // three trees, else two

std::vector<ImplodeToken> ImplodeParse(const std::string& data, std::uint16_t flags);
std::string ImplodeWrite(const std::vector<ImplodeToken>& tokens, std::uint16_t flags);
inline std::string Implode(const std::string& data, std::uint16_t flags) {
  return ImplodeWrite(ImplodeParse(data, flags), flags);
}

// What `tokens` stand for, with zeros before the first byte.
std::string Expand(const std::vector<ImplodeToken>& tokens);

}  // namespace decoder_testing
