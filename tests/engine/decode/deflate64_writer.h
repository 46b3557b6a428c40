#pragma once
// Deflate64 blocks written by hand, with the fixed codes or stored, for what
// 7-Zip never writes: lengths past 258, every distance code, damage.

#include <cstdint>
#include <string>

#include "tests/engine/decode/decoder_test_support.h"

namespace decoder_testing {

class FixedWriter {
 public:
  void StartFixed(bool final);
  void Stored(bool final, const std::string& data);
  void Literal(char c);
  void End() { Symbol(256); }
  // Length code 285 (16 extra bits) for lengths past 257, the plain codes
  // otherwise; the distance codes of Deflate64 (30 and 31 past 32 KiB).
  void Match(unsigned length, unsigned distance);
  void Symbol(unsigned symbol);  // any literal/length symbol, 286 and 287 too
  std::string Finish() { return bits_.Finish(); }
  // What the blocks so far decode to.
  const std::string& expected() const { return expected_; }

 private:
  BitWriter bits_;
  std::string expected_;
};

}  // namespace decoder_testing
