/*
 * Serves compressed bytes to decoders in pieces, runs whole decodes into strings, builds ZIP
 * entries with the 7zz tool, makes deterministic sample data and packs hand-written bit streams.
 * Decode hands the decoder a PieceSource and, once the decoder reports its end, checks how often
 * that source was asked for input past its end. BitWriter holds up to seven bits in pending_ until
 * a byte fills, and Finish pads and flushes the last one.
 */
#include "tests/engine/decode/decoder_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"

namespace decoder_testing {

// At most `piece` bytes per call, however large `max` is, so decoders meet short reads: with piece
// 3, max 7 and 5 bytes left, calls give 3, then 2, then 0. Each call made at the end adds to
// reads_after_end_.
std::size_t PieceSource::Read(std::uint8_t* data, std::size_t max) {
  if (at_ == bytes_.size()) {
    ++reads_after_end_;
    return 0;
  }
  std::size_t n = std::min({max, piece_, bytes_.size() - at_});
  std::memcpy(data, bytes_.data() + at_, n);
  at_ += n;
  return n;
}

std::string Decode(const Factory& make, const std::string& stream, const engine::DecodeParams& params,
                   Pieces pieces, std::size_t limit) {
  PieceSource source(stream, pieces.in);
  auto decoder = make(source, params);
  std::string out;
  std::vector<std::uint8_t> buffer(pieces.out);
  for (;;) {
    std::size_t got = decoder->Read(buffer.data(), buffer.size());
    if (got == 0) break;
    EXPECT_LE(got, buffer.size());
    out.append(reinterpret_cast<const char*>(buffer.data()), got);
    // Checked after the append, so `out` may pass `limit` by up to one buffer before the loop
    // stops.
    if (out.size() > limit) {
      ADD_FAILURE() << "more than " << limit << " bytes came out";
      break;
    }
  }
  // The end stays the end.
  EXPECT_EQ(decoder->Read(buffer.data(), buffer.size()), 0u);
  // Two calls past the end are allowed, leaving room for one the decoder makes while decoding and
  // one from the extra Read just above.
  EXPECT_LE(source.reads_after_end(), 2) << "the decoder kept asking for input past its end";
  return out;
}

// Only DecodeError is caught; any other exception leaves through here and gtest fails the test.
std::string DecodeFailure(const Factory& make, const std::string& stream, const engine::DecodeParams& params) {
  try {
    Decode(make, stream, params);
  } catch (const engine::DecodeError& error) {
    return error.what();
  }
  return "";
}

std::map<std::string, testing_support::RawEntry> SevenZipDeflate64(const std::map<std::string, std::string>& files,
                                                                   int level) {
  return SevenZip(files, "-mm=Deflate64 -mx=" + std::to_string(level));
}

std::map<std::string, testing_support::RawEntry> SevenZip(const std::map<std::string, std::string>& files,
                                                          const std::string& options) {
  // Files are written into a temporary directory and archived there as ZIP; a nonzero exit throws
  // with the tool's output, otherwise the archive's raw records are keyed by entry name.
  testing_support::TempDrives drives;
  std::string names;
  for (const auto& [name, data] : files) {
    testing_support::WriteFile(drives.Root() / name, data);
    names += " " + testing_support::ShellQuote(name);
  }
  auto result = testing_support::Run("7zz a -tzip " + options + " out.zip" + names, drives.Root());
  if (result.exit_code != 0) throw std::runtime_error("7zz failed: " + result.output);
  std::map<std::string, testing_support::RawEntry> entries;
  for (auto& entry : testing_support::ReadRawEntries(testing_support::ReadFile(drives.Root() / "out.zip"))) {
    entries[entry.name] = std::move(entry);
  }
  return entries;
}

std::string SampleData(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  // One generator drives every choice, so the same seed and size always give the same bytes.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  static const char* const kSyllables[] = {"ka", "to", "ri", "men", "sa", "lo", "ve", "an", "pel", "dor",
                                           "is", "ut", "qua", "ne", "th", "er", "ing", "ed", "ou", "st"};
  std::vector<std::string> words;
  for (int i = 0; i < 600; ++i) {
    std::string word;
    for (std::size_t k = 0, n = 1 + pick(4); k < n; ++k) word += kSyllables[pick(20)];
    words.push_back(word);
  }
  std::string out;
  out.reserve(size + 70000);
  while (out.size() < size) {
    std::size_t piece = 500 + pick(20000);
    // The first piece is always text, since `out` is empty then.
    switch (out.empty() ? 0 : pick(5)) {
      case 0:
      case 1:  // text, common words more often
        for (std::size_t end = out.size() + piece; out.size() < end;) {
          std::size_t k = pick(words.size());
          // Squaring skews picks toward the start of the vocabulary: k below 300, half of all
          // picks, lands on an index below 150.
          out += words[k * k / words.size()];
          out += pick(12) == 0 ? ".\n" : " ";
        }
        break;
      case 2:  // records of small numbers
        for (std::size_t end = out.size() + piece; out.size() < end;) {
          // Twelve-byte records whose first field grows slowly with the position, so neighbouring
          // records share most bytes.
          std::uint32_t record[3] = {static_cast<std::uint32_t>(out.size() / 7), static_cast<std::uint32_t>(pick(300)),
                                     static_cast<std::uint32_t>(pick(4))};
          out.append(reinterpret_cast<const char*>(record), sizeof record);
        }
        break;
      case 3:  // noise
        for (std::size_t i = 0; i < piece; ++i) out += static_cast<char>(rng());
        break;
      default:  // a run, or a repeat from up to 64 KiB back
        // Far repeats wait for 70000 bytes of history, so `from`, at most 65536 back, stays inside
        // the string; reading bytes appended in this same loop repeats a short pattern like an
        // overlapping match.
        if (out.size() < 70000 || pick(3) == 0) {
          out.append(piece, static_cast<char>(pick(256)));
        } else {
          std::size_t from = out.size() - 1 - pick(65536);
          for (std::size_t i = 0; i < piece; ++i) out += out[from + i];
        }
    }
  }
  // Pieces run past `size` by up to one piece, and this cuts them back.
  out.resize(size);
  return out;
}

// Codes are given in order of length, then symbol, and doubled after each length. For lens {2, 1,
// 3, 3}: symbol 1 gets 0; the code becomes 2, so symbol 0 gets 2 (10); then 6, so symbols 2 and 3
// get 6 and 7 (110, 111). Lengths of 0 or above 16 keep code 0.
std::vector<std::uint32_t> CanonicalCodes(const std::vector<std::uint8_t>& lens) {
  std::vector<std::uint32_t> codes(lens.size());
  std::uint32_t code = 0;
  for (unsigned len = 1; len <= 16; ++len) {
    for (std::size_t s = 0; s < lens.size(); ++s) {
      if (lens[s] == len) codes[s] = code++;
    }
    code <<= 1;
  }
  return codes;
}

void BitWriter::Bits(std::uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    // Bit i of `value` goes to the next free bit of the pending byte, lowest first.
    pending_ |= std::uint64_t{value >> i & 1} << count_++;
    if (count_ == 8) {
      bytes_ += static_cast<char>(pending_);
      pending_ = 0;
      count_ = 0;
    }
  }
}

void BitWriter::Code(std::uint32_t code, unsigned count) {
  // One bit at a time from the top, so the decoder reads a Huffman code in prefix order.
  for (unsigned i = count; i-- > 0;) Bits(code >> i & 1, 1);
}

void BitWriter::AlignToByte() {
  // Zero bits up to the byte boundary; nothing when already aligned.
  if (count_ != 0) Bits(0, 8 - count_);
}

void BitWriter::Byte(std::uint8_t value) { Bits(value, 8); }

std::string BitWriter::Finish() {
  AlignToByte();
  return bytes_;
}

}  // namespace decoder_testing
