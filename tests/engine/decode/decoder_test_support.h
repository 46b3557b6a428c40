#pragma once
// What the decoder tests share: compressed bytes served in pieces of a
// chosen size, a whole decode into a string, and sample data that
// compresses like real files do.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/decode/decoder.h"
#include "tests/support/zip_records.h"

namespace decoder_testing {

using Factory = std::function<std::unique_ptr<engine::Decoder>(engine::ByteSource&, const engine::DecodeParams&)>;

// Hands out `bytes` at most `piece` bytes per Read, and counts the calls
// made after it has said the data is used up.
class PieceSource : public engine::ByteSource {
 public:
  PieceSource(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  std::size_t Read(std::uint8_t* data, std::size_t max) override;
  int reads_after_end() const { return reads_after_end_; }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
  int reads_after_end_ = 0;
};

struct Pieces {
  std::size_t in = 1 << 16;   // bytes per ByteSource::Read
  std::size_t out = 1 << 16;  // bytes asked per Decoder::Read
};

// Decodes everything, stopping with a test failure once `limit` bytes have
// come out. Exceptions pass through.
std::string Decode(const Factory& make, const std::string& stream, const engine::DecodeParams& params,
                   Pieces pieces = {}, std::size_t limit = std::size_t{64} << 20);

// Decodes and gives back the DecodeError's reason, or "" when there was none.
// Any other exception fails the test.
std::string DecodeFailure(const Factory& make, const std::string& stream, const engine::DecodeParams& params);

// Writes every file of `files` into one archive with 7-Zip's Deflate64 at
// `level`, and gives back each entry's raw record by name.
std::map<std::string, testing_support::RawEntry> SevenZipDeflate64(const std::map<std::string, std::string>& files,
                                                                   int level = 5);
// The same with any of 7-Zip's switches, such as "-mx=9 -m0=PPMd:o=16:mem=1m".
std::map<std::string, testing_support::RawEntry> SevenZip(const std::map<std::string, std::string>& files,
                                                          const std::string& options);

// Deterministic sample data of `size` bytes: text from a small vocabulary
// first, then pieces of text, binary records, noise and runs, with repeats
// near and far (up to 64 KiB back).
std::string SampleData(std::size_t size, unsigned seed);

// The canonical Huffman codes of `lens` (0 = unused), highest bit first.
std::vector<std::uint32_t> CanonicalCodes(const std::vector<std::uint8_t>& lens);

// Bits written low bit first, as every ZIP method stores them.
class BitWriter {
 public:
  void Bits(std::uint32_t value, unsigned count);
  // `count` bits of `code`, highest bit first (Huffman codes).
  void Code(std::uint32_t code, unsigned count);
  void AlignToByte();
  void Byte(std::uint8_t value);
  std::string Finish();  // pads the last byte with zeros

 private:
  std::string bytes_;
  std::uint64_t pending_ = 0;
  unsigned count_ = 0;
};

}  // namespace decoder_testing
