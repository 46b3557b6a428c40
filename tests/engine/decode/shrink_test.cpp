// Shrink streams from the test encoder, which keeps its dictionary as PKZIP
// does, code sequences written by hand, and damaged streams.

#include "engine/decode/shrink.h"

#include <gtest/gtest.h>

#include "tests/engine/decode/decoder_test_support.h"
#include "tests/engine/decode/shrink_encoder.h"

namespace {

using decoder_testing::BitWriter;
using decoder_testing::Decode;
using decoder_testing::DecodeFailure;
using decoder_testing::Pieces;
using decoder_testing::SampleData;
using decoder_testing::Shrink;

const decoder_testing::Factory kShrink = engine::MakeShrinkDecoder;

engine::DecodeParams Declared(std::size_t size) {
  engine::DecodeParams params;
  params.plain_size = size;
  return params;
}

TEST(ShrinkTest, DecodesWhatTheEncoderWrites) {
  std::string alternating;
  for (int i = 0; i < 10000; ++i) alternating += "ab"[i % 2] + std::string(i % 5, 'c');
  struct Case {
    const char* name;
    std::string data;
    unsigned clear_every;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"one byte", "x", 0},
      {"small", SampleData(2000, 11), 0},
      {"large: the dictionary fills and is partly cleared again and again", SampleData(3 << 20, 12), 0},
      // A long run ties codes up in entries that name themselves as their prefix.
      {"run", std::string(300000, 'x') + SampleData(100000, 13), 0},
      {"clears with room left, orphaned entries", SampleData(400000, 14), 37},
      {"clears after every code", alternating, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = Shrink(c.data, c.clear_every);
    EXPECT_TRUE(Decode(kShrink, stream, Declared(c.data.size())) == c.data);
    EXPECT_TRUE(Decode(kShrink, stream, Declared(c.data.size()), Pieces{1, 3}) == c.data);
  }
}

// Codes written by hand: 9 bits each, until a code of 0x10000 + n says n bits from there on.
constexpr unsigned kSize = 0x10000;
std::string Codes(std::initializer_list<unsigned> codes) {
  BitWriter bits;
  unsigned size = 9;
  for (unsigned code : codes) {
    if (code >= kSize) {
      size = code - kSize;
    } else {
      bits.Bits(code, size);
    }
  }
  return bits.Finish();
}

TEST(ShrinkTest, FollowsTheDictionaryRules) {
  struct Case {
    const char* name;
    std::string stream;
    std::string plain;
  };
  const Case cases[] = {
      {"a code used as it is made", Codes({'a', 257, 258}), "aaaaaa"},
      {"wider codes after the size grows", Codes({'a', 'b', 256, 1, kSize + 10, 257, 'c'}), "ababc"},
      // 257 ab, 258 bc, 259 ca, 260 abd; the clear keeps 257, the prefix of
      // 260, and frees the rest: 'e' makes 258 = de, the lowest freed code.
      {"a partial clear keeps prefixes and hands out the lowest freed code first",
       Codes({'a', 'b', 'c', 257, 'd', 256, 2, 'e', 258, 257, 260}), "abcabdedeabdea"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(kShrink, c.stream, Declared(c.plain.size())), c.plain);
  }
}

TEST(ShrinkTest, RefusesDamagedStreams) {
  struct Case {
    const char* name;
    std::string stream;
    std::size_t declared;
    const char* reason;
  };
  const std::string large = SampleData(300000, 15);
  const std::string shrunk = Shrink(large);
  const Case cases[] = {
      {"nothing where bytes are declared", "", 5, "ends early"},
      {"cut short", shrunk.substr(0, shrunk.size() / 2), large.size(), "ends early"},
      {"first code not a literal", Codes({300}), 1, "first code"},
      {"unknown control code", Codes({'a', 256, 3}), 1, "control code"},
      {"control code at the end", Codes({'a', 256}), 1, "control code"},
      {"code size past 13 bits",
       Codes({'a', 256, 1, kSize + 10, 256, 1, kSize + 11, 256, 1, kSize + 12, 256, 1, kSize + 13, 256, 1}), 1,
       "13 bits"},
      {"code not yet defined", Codes({'a', 'b', 300}), 3, "before it is defined"},
      // ab bc cd de; "de" adds 261; the clear frees 257..261; 'f' makes 257 =
      // 260 + 'f' with 260 freed; 258 is the code about to be made, not 260.
      {"entry under a cleared code", Codes({'a', 'b', 'c', 'd', 'e', 260, 256, 2, 'f', 257}), 20,
       "cleared code"},
      // 257 = "ab" and 258 = "ba" are freed; 'c' makes 257 = 257 + 'c'.
      {"entry naming itself", Codes({'a', 'b', 257, 256, 2, 'c', 257}), 20, "loops"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason = DecodeFailure(kShrink, c.stream, Declared(c.declared));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << "reason: \"" << reason << "\"";
  }
}

}  // namespace
