// Deflate64 streams as 7-Zip writes them, streams made by hand for what 7-Zip
// never writes (lengths past 258, every distance code), and damaged ones.

#include "engine/decode/deflate64.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/engine/decode/decoder_test_support.h"
#include "tests/engine/decode/deflate64_writer.h"
#include "tests/support/zip_records.h"

namespace {

using decoder_testing::BitWriter;
using decoder_testing::Decode;
using decoder_testing::DecodeFailure;
using decoder_testing::FixedWriter;
using decoder_testing::Pieces;
using decoder_testing::SampleData;
using decoder_testing::SevenZipDeflate64;

const decoder_testing::Factory kDeflate64 = engine::MakeDeflate64Decoder;

engine::DecodeParams ParamsFor(const testing_support::RawEntry& entry) {
  engine::DecodeParams params;
  params.flags = entry.flags;
  params.plain_size = entry.plain_size;
  return params;
}

TEST(Deflate64Test, DecodesWhatSevenZipWrites) {
  // Noise among text makes 7-Zip store blocks; level 1 makes fixed-code blocks likelier.
  std::string noise = SampleData(100000, 3);
  for (std::uint32_t x = 7, i = 0; i < 400000; ++i) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  const std::map<std::string, std::string> files = {
      {"empty", ""},
      {"small", SampleData(3000, 1)},
      {"large", SampleData(3 << 20, 2)},  // many blocks, window slides, distances past 32 KiB
      {"noise", noise},
  };
  for (int level : {1, 9}) {
    auto entries = SevenZipDeflate64(files, level);
    for (const auto& [name, data] : files) {
      SCOPED_TRACE(name + " at level " + std::to_string(level));
      const auto& entry = entries.at(name);
      if (data.empty()) continue;  // 7-Zip stores an empty file
      ASSERT_EQ(entry.method, 9);
      EXPECT_TRUE(Decode(kDeflate64, entry.data, ParamsFor(entry)) == data);
      // Refills and hand-outs at every odd boundary.
      Pieces odd{data.size() > 100000 ? 3u : 1u, 7};
      EXPECT_TRUE(Decode(kDeflate64, entry.data, ParamsFor(entry), odd) == data);
      Pieces whole{1 << 20, 1 << 20};
      EXPECT_TRUE(Decode(kDeflate64, entry.data, ParamsFor(entry), whole) == data);
    }
  }
}

TEST(Deflate64Test, DecodesLongMatchesAndEveryDistanceCode) {
  FixedWriter w;
  w.Stored(false, SampleData(65535, 4));
  w.Stored(false, "z");
  w.StartFixed(false);
  w.Match(65538, 65536);  // the longest match from the farthest distance: codes 285 and 31
  w.Match(258, 32769);    // code 30's base
  w.Match(3, 49153);      // code 31's base
  for (unsigned distance = 1; distance <= 65536; distance = distance * 3 + 1) w.Match(300 + distance % 7, distance);
  w.Match(65538, 1);  // runs
  w.Match(65538, 2);
  w.Match(65538, 3);
  w.Match(1000, 5);   // overlapping copies shorter than a word
  w.Literal('x');
  w.End();
  w.StartFixed(true);
  for (unsigned length = 3; length <= 258; ++length) w.Match(length, 9);
  w.End();
  const std::string stream = w.Finish();
  ASSERT_GT(w.expected().size(), std::size_t{350000});  // more than the decoder's window holds

  for (Pieces pieces : {Pieces{}, Pieces{1, 5}, Pieces{4096, 1 << 20}}) {
    EXPECT_TRUE(Decode(kDeflate64, stream, {}, pieces) == w.expected());
  }
}

TEST(Deflate64Test, RefusesDamagedStreams) {
  struct Case {
    const char* name;
    std::string stream;
    const char* reason;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", "", "ends early"});
  cases.push_back({"reserved block type", "\x07", "reserved"});
  cases.push_back({"stored length and its complement disagree", std::string("\x01\x05\x00\x05\x00", 5), "length"});
  {
    FixedWriter w;
    w.Stored(false, "abc");
    cases.push_back({"no final block", w.Finish(), "ends early"});
  }
  {
    FixedWriter w;
    w.Stored(true, "abcdef");
    std::string stream = w.Finish();
    cases.push_back({"stored block cut short", stream.substr(0, stream.size() - 2), "ends early"});
  }
  {
    FixedWriter w;
    w.StartFixed(true);
    w.Literal('a');
    w.Match(3, 2);
    w.End();
    cases.push_back({"distance before the start", w.Finish(), "before the start"});
  }
  {
    FixedWriter w;
    w.StartFixed(true);
    w.Symbol(286);
    cases.push_back({"length code 286", w.Finish(), "literal/length code"});
  }
  // Dynamic headers: HLIT, HDIST, HCLEN, then the code length code's lengths.
  auto dynamic = [](unsigned lit_count, unsigned dist_count, const std::vector<std::uint8_t>& precode_lens,
                    BitWriter& bits) {
    static const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    bits.Bits(1, 1);
    bits.Bits(2, 2);
    bits.Bits(lit_count - 257, 5);
    bits.Bits(dist_count - 1, 5);
    bits.Bits(15, 4);
    for (unsigned i = 0; i < 19; ++i) bits.Bits(precode_lens[kOrder[i]], 3);
    return decoder_testing::CanonicalCodes(precode_lens);
  };
  {
    BitWriter bits;
    dynamic(287, 1, std::vector<std::uint8_t>(19, 5), bits);
    cases.push_back({"287 length codes", bits.Finish(), "more than 286"});
  }
  {
    BitWriter bits;
    dynamic(257, 1, std::vector<std::uint8_t>(19, 1), bits);
    cases.push_back({"over-subscribed code length code", bits.Finish(), "over-subscribed"});
  }
  std::vector<std::uint8_t> precode(19, 0);
  precode[16] = precode[18] = precode[1] = 2;
  precode[0] = 2;
  {
    BitWriter bits;
    auto codes = dynamic(257, 1, precode, bits);
    bits.Code(codes[16], 2);
    bits.Bits(0, 2);
    cases.push_back({"repeat before the first length", bits.Finish(), "before the first"});
  }
  {
    BitWriter bits;
    auto codes = dynamic(257, 1, precode, bits);
    bits.Code(codes[18], 2);
    bits.Bits(138 - 11, 7);
    bits.Code(codes[18], 2);
    bits.Bits(120 - 11, 7);
    cases.push_back({"no end-of-block code", bits.Finish(), "end-of-block"});
  }
  {
    BitWriter bits;
    auto codes = dynamic(257, 1, precode, bits);
    bits.Code(codes[18], 2);
    bits.Bits(138 - 11, 7);
    bits.Code(codes[18], 2);
    bits.Bits(121 - 11, 7);
    cases.push_back({"lengths past their count", bits.Finish(), "past their count"});
  }
  {
    // Literal/length codes 256 and 257 only, no distance code: a match cannot be decoded.
    BitWriter bits;
    auto codes = dynamic(258, 1, precode, bits);
    bits.Code(codes[18], 2);
    bits.Bits(138 - 11, 7);
    bits.Code(codes[18], 2);
    bits.Bits(118 - 11, 7);
    bits.Code(codes[1], 2);
    bits.Code(codes[1], 2);
    bits.Code(codes[0], 2);
    bits.Code(1, 1);  // 257: a match of 3
    cases.push_back({"match without distance codes", bits.Finish(), "distance code"});
  }
  {
    auto entries = SevenZipDeflate64({{"text", SampleData(20000, 5)}}, 9);
    const std::string& data = entries.at("text").data;
    cases.push_back({"7-Zip's stream cut in half", data.substr(0, data.size() / 2), "ends early"});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason = DecodeFailure(kDeflate64, c.stream, {});
    EXPECT_NE(reason.find(c.reason), std::string::npos) << "reason: \"" << reason << "\"";
  }
}

// Whatever is missing from the end, the decoder says so rather than
// finishing with zeros in place of the missing bits.
TEST(Deflate64Test, EveryTruncationFails) {
  auto entries = SevenZipDeflate64({{"text", SampleData(5000, 6)}}, 9);
  const std::string& stream = entries.at("text").data;
  FixedWriter w;  // ends with the end-of-block code, all zero bits
  w.StartFixed(true);
  w.Literal('a');
  w.End();
  for (const std::string& whole : {stream, w.Finish()}) {
    for (std::size_t size = 0; size < whole.size(); ++size) {
      SCOPED_TRACE(size);
      EXPECT_NE(DecodeFailure(kDeflate64, whole.substr(0, size), {}), "");
    }
    EXPECT_EQ(DecodeFailure(kDeflate64, whole, {}), "");
  }
}

}  // namespace
