// Implode streams in its four kinds from the test encoder, token lists
// written by hand for the edges, and damaged streams.

#include "engine/decode/implode.h"

#include <gtest/gtest.h>

#include "tests/engine/decode/decoder_test_support.h"
#include "tests/engine/decode/implode_encoder.h"

namespace {

using decoder_testing::BitWriter;
using decoder_testing::Decode;
using decoder_testing::DecodeFailure;
using decoder_testing::Expand;
using decoder_testing::ImplodeParse;
using decoder_testing::ImplodeToken;
using decoder_testing::ImplodeWrite;
using decoder_testing::kLargeWindow;
using decoder_testing::kLiteralTree;
using decoder_testing::Pieces;
using decoder_testing::SampleData;

const decoder_testing::Factory kImplode = engine::MakeImplodeDecoder;

// Only flags and plain_size are set; every other DecodeParams field keeps its default.
engine::DecodeParams Params(std::uint16_t flags, std::size_t size) {
  engine::DecodeParams params;
  params.flags = flags;
  params.plain_size = size;
  return params;
}

// All four combinations of the two flag bits, so each test below runs once per kind of stream.
const std::uint16_t kKinds[] = {0, kLargeWindow, kLiteralTree, kLargeWindow | kLiteralTree};

TEST(ImplodeTest, DecodesEveryKind) {
  const std::string small = SampleData(2000, 21);
  const std::string large = SampleData(3 << 20, 22);
  for (std::uint16_t flags : kKinds) {
    for (const std::string* data : {&small, &large}) {
      SCOPED_TRACE("flags " + std::to_string(flags) + ", " + std::to_string(data->size()) + " bytes");
      const std::string stream = ImplodeWrite(ImplodeParse(*data, flags), flags);
      EXPECT_TRUE(Decode(kImplode, stream, Params(flags, data->size())) == *data);
      // The same stream again, with Pieces{1, 5}; the output must still match the source byte for
      // byte.
      EXPECT_TRUE(Decode(kImplode, stream, Params(flags, data->size()), Pieces{1, 5}) == *data);
    }
  }
}

// A tree written by hand as (length, count) runs; gives the lengths.
std::vector<std::uint8_t> Tree(BitWriter& bits, std::initializer_list<std::pair<unsigned, unsigned>> runs) {
  std::vector<std::uint8_t> bytes, lens;
  for (auto [len, count] : runs) {
    lens.insert(lens.end(), count, static_cast<std::uint8_t>(len));
    // Runs longer than 16 are split, because each byte holds count - 1 in its high four bits and
    // len - 1 in its low four: {6, 64} becomes four bytes 0xF5, and {6, 20} becomes 0xF5 then
    // 0x35.
    for (; count > 0; count -= std::min(count, 16u)) {
      bytes.push_back(static_cast<std::uint8_t>((len - 1) | (std::min(count, 16u) - 1) << 4));
    }
  }
  // The tree starts with its byte count minus one, for example 3 for the four bytes of {6, 64}.
  bits.Byte(static_cast<std::uint8_t>(bytes.size() - 1));
  for (auto byte : bytes) bits.Byte(byte);
  return lens;
}

// Literal fills only the first two token fields and Match only the last two.
ImplodeToken Literal(char c) { return {true, static_cast<std::uint8_t>(c), 0, 0}; }
ImplodeToken Match(unsigned length, unsigned distance) { return {false, 0, length, distance}; }

TEST(ImplodeTest, DecodesTheEdgesOfItsRanges) {
  std::vector<ImplodeToken> tokens = {
      Match(10, 100),  // before the first byte: zeros, as PKZIP reads it
      Literal('a'), Literal('b'), Match(3, 2), Literal('c'),
  };
  // With these 5000 literals the output is 5016 bytes long before the far matches, more than the
  // 4096-byte distance they reach back.
  for (int i = 0; i < 5000; ++i) tokens.push_back(Literal(static_cast<char>(i * 7 + i / 256)));
  // 321 is the longest match with a literal tree (320 without, once add takes one off), and 4096
  // is the farthest distance in the small window; the 8192 and 5000 distances only go in when
  // kLargeWindow is set.
  const std::vector<ImplodeToken> far = {Match(321, 4096), Match(66, 1), Match(65, 3000)};
  const std::vector<ImplodeToken> farther = {Match(321, 8192), Match(320, 5000)};
  for (std::uint16_t flags : kKinds) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    auto all = tokens;
    auto add = [&](ImplodeToken t) {
      if (!(flags & kLiteralTree)) t.length -= 1;  // matches start at 2, so end at 320
      all.push_back(t);
    };
    for (auto t : far) add(t);
    if (flags & kLargeWindow) {
      for (auto t : farther) add(t);
    }
    for (int i = 0; i < 300; ++i) all.push_back(Literal('z'));
    const std::string plain = Expand(all);
    const std::string stream = ImplodeWrite(all, flags);
    EXPECT_EQ(Decode(kImplode, stream, Params(flags, plain.size())), plain);
    // No end marker: the declared size ends the data, inside a match if need be.
    const std::size_t cut = plain.size() - 300 - 100;
    // cut is 400 bytes before the end, which is 100 before the 'z' run, and it falls inside a
    // match in every kind: with no flags the last two matches are 65 and 64 bytes long, so the cut
    // stops 36 bytes short of the end of the 65-byte match.
    EXPECT_EQ(Decode(kImplode, stream, Params(flags, cut)), plain.substr(0, cut));
    EXPECT_EQ(Decode(kImplode, stream, Params(flags, 0)), "");
  }
}

TEST(ImplodeTest, DecodesSixteenBitCodes) {
  // Two trees (4 KiB window, matches from 2): plain lengths, and distances
  // whose codes run from 2 bits to 16.
  BitWriter bits;
  // 64 length symbols of 6 bits each fill the code space exactly: 64 × 2^-6 = 1.
  const auto length_lens = Tree(bits, {{6, 64}});
  // This is also 64 symbols and complete: lengths 2 to 15 sum to 1/2 - 2^-15, the two 16-bit codes
  // add 2^-15, and 16 codes at 6 bits plus 32 at 7 bits add 1/4 each.
  const auto distance_lens = Tree(bits, {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1},
                                         {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 2}, {6, 16}, {7, 32}});
  const auto length_codes = decoder_testing::CanonicalCodes(length_lens);
  const auto distance_codes = decoder_testing::CanonicalCodes(distance_lens);
  auto code = [&](const std::vector<std::uint32_t>& codes, const std::vector<std::uint8_t>& lens, unsigned s) {
    // Writes each canonical code with every bit inverted within its length, so a 2-bit code 00
    // goes out as 11.
    bits.Code(~codes[s] & ((1u << lens[s]) - 1), lens[s]);
  };
  std::vector<ImplodeToken> tokens;
  for (int i = 0; i < 1200; ++i) {
    tokens.push_back(Literal(static_cast<char>(i * 13)));
    // With no literal tree, a literal is a 1 flag bit followed by the byte as 8 plain bits.
    bits.Bits(1, 1);
    bits.Bits(static_cast<std::uint8_t>(i * 13), 8);
  }
  // Symbols 13, 14 and 15 carry the 15- and 16-bit codes, 0 carries the 2-bit code, and 63 carries
  // the last 7-bit code, which gives distance 4096.
  for (unsigned high : {13u, 14u, 15u, 0u, 63u}) {
    const unsigned low = high % 64;
    // A match is a 0 flag, then the low 6 bits of distance - 1 as plain bits, then the high part
    // and the length through the trees: high 15 gives distance 15 × 64 + 15 + 1 = 976 and length 2
    // + 5 = 7.
    tokens.push_back(Match(2 + high % 10, (high << 6 | low) + 1));
    bits.Bits(0, 1);
    bits.Bits(low, 6);
    code(distance_codes, distance_lens, high);
    code(length_codes, length_lens, high % 10);
  }
  const std::string plain = Expand(tokens);
  EXPECT_EQ(Decode(kImplode, bits.Finish(), Params(0, plain.size())), plain);
}

TEST(ImplodeTest, RefusesDamagedStreams) {
  // With flags 0 the first tree is read as the 64 length codes and the second as the 64 distance
  // codes, and the 24 zero bits follow as data.
  auto two_trees = [&](std::initializer_list<std::pair<unsigned, unsigned>> lengths) {
    BitWriter bits;
    Tree(bits, lengths);
    Tree(bits, {{6, 64}});
    bits.Bits(0, 24);
    return bits.Finish();
  };
  const std::string large = SampleData(200000, 23);
  const std::string stream = ImplodeWrite(ImplodeParse(large, kLiteralTree), kLiteralTree);

  struct Case {
    const char* name;
    std::string stream;
    std::uint16_t flags;
    std::size_t declared;
    const char* reason;
  };
  // {6, 63} gives one length short of 64, and {6, 60} with {6, 16} gives twelve too many; 64 codes
  // of 1 bit claim 32 times the code space, and 64 codes of 7 bits claim only half of it.
  const Case cases[] = {
      {"nothing where bytes are declared", "", 0, 10, "ends early"},
      {"cut short", stream.substr(0, stream.size() / 2), kLiteralTree, large.size(), "ends early"},
      {"trees cut short", stream.substr(0, 40), kLiteralTree, large.size(), "ends early"},
      {"too few lengths", two_trees({{6, 63}}), 0, 10, "too few"},
      {"too many lengths", two_trees({{6, 60}, {6, 16}}), 0, 10, "too many"},
      {"over-subscribed tree", two_trees({{1, 64}}), 0, 10, "over-subscribed"},
      {"incomplete tree", two_trees({{7, 64}}), 0, 10, "incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case only needs the failure's reason to contain its expected words.
    std::string reason = DecodeFailure(kImplode, c.stream, Params(c.flags, c.declared));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << "reason: \"" << reason << "\"";
  }
}

}  // namespace
