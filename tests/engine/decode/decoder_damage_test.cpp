// Every byte of a good stream damaged in turn, and every truncation: each
// decoder either decodes something, within its bounds, or says why not with
// a DecodeError. Run with the sanitizers, this also finds any read or write
// outside the decoders' buffers.

#include <gtest/gtest.h>

#include <vector>

#include "engine/decode/deflate64.h"
#include "engine/decode/implode.h"
#include "engine/decode/ppmd.h"
#include "engine/decode/shrink.h"
#include "tests/engine/decode/decoder_test_support.h"
#include "tests/engine/decode/implode_encoder.h"
#include "tests/engine/decode/shrink_encoder.h"

namespace {

using decoder_testing::Factory;
using decoder_testing::PieceSource;
using decoder_testing::SampleData;

struct Method {
  const char* name;
  Factory make;
  std::string stream;
  engine::DecodeParams params;
  bool stops_at_declared_size;
  // The stream's last bytes hold an end mark and no data: cut there, it
  // gives every byte and is refused all the same.
  bool end_mark_after_data = false;
};

// Decodes `stream` in pieces of `piece` bytes, up to `limit` bytes out.
// False when a DecodeError came.
bool TryDecode(const Method& m, const std::string& stream, std::size_t piece, std::size_t limit,
               std::size_t* produced) {
  PieceSource source(stream, piece);
  std::unique_ptr<engine::Decoder> decoder;
  std::vector<std::uint8_t> buffer(piece * 3 + 1);
  *produced = 0;
  try {
    // A decoder that reads its header at once may refuse it there.
    decoder = m.make(source, m.params);
    while (*produced <= limit) {
      std::size_t got = decoder->Read(buffer.data(), buffer.size());
      if (got == 0) return true;
      *produced += got;
    }
    return true;
  } catch (const engine::DecodeError& error) {
    EXPECT_STRNE(error.what(), "");
    // Once failed, always failed: no state left half-way is used again.
    if (decoder) {
      EXPECT_THROW(decoder->Read(buffer.data(), buffer.size()), engine::DecodeError);
    }
    return false;
  }
}

std::vector<Method> Methods() {
  const std::string data = SampleData(6000, 31);
  engine::DecodeParams declared;
  declared.plain_size = data.size();
  engine::DecodeParams imploded = declared;
  imploded.flags = decoder_testing::kLiteralTree | decoder_testing::kLargeWindow;
  engine::DecodeParams imploded_plain = declared;
  return {
      {"deflate64", engine::MakeDeflate64Decoder, decoder_testing::SevenZipDeflate64({{"data", data}}).at("data").data,
       declared, false},
      {"shrink", engine::MakeShrinkDecoder, decoder_testing::Shrink(data, 100), declared, false},
      {"implode, three trees", engine::MakeImplodeDecoder, decoder_testing::Implode(data, imploded.flags), imploded,
       true},
      {"implode, two trees", engine::MakeImplodeDecoder, decoder_testing::Implode(data, 0), imploded_plain, true},
      // Past the declared size, PPMd gives the one byte that says the stream holds more.
      {"ppmd", engine::MakePpmdDecoder, decoder_testing::SevenZip({{"data", data}}, "-mx=9 -mm=PPMd").at("data").data,
       declared, false, true},
  };
}

TEST(DecoderDamageTest, EveryDamagedByteIsDecodedOrRefused) {
  // Far more than any of these streams can honestly expand to would be a runaway.
  constexpr std::size_t kLimit = std::size_t{256} << 20;
  for (const auto& m : Methods()) {
    SCOPED_TRACE(m.name);
    std::size_t produced = 0;
    ASSERT_TRUE(TryDecode(m, m.stream, 1 << 16, kLimit, &produced));
    ASSERT_EQ(produced, m.params.plain_size);
    int refused = 0;
    for (std::size_t at = 0; at < m.stream.size(); ++at) {
      for (std::uint8_t mask : {0x01, 0x10, 0x80, 0xFF}) {
        std::string damaged = m.stream;
        damaged[at] = static_cast<char>(damaged[at] ^ mask);
        bool decoded = TryDecode(m, damaged, 1 + at % 97, kLimit, &produced);
        refused += !decoded;
        EXPECT_LE(produced, kLimit) << "byte " << at;
        if (m.stops_at_declared_size) {
          EXPECT_LE(produced, m.params.plain_size) << "byte " << at;
        }
      }
    }
    // Much damage shows here; the rest is for the entry's CRC to find.
    EXPECT_GT(refused, static_cast<int>(m.stream.size() / 2));
  }
}

TEST(DecoderDamageTest, EveryTruncationIsRefused) {
  for (const auto& m : Methods()) {
    SCOPED_TRACE(m.name);
    for (std::size_t size = 0; size < m.stream.size(); ++size) {
      std::size_t produced = 0;
      EXPECT_FALSE(TryDecode(m, m.stream.substr(0, size), 1 + size % 13, std::size_t{1} << 30, &produced))
          << "cut at " << size;
      if (m.end_mark_after_data) {
        EXPECT_LE(produced, m.params.plain_size);
      } else {
        EXPECT_LT(produced, m.params.plain_size);
      }
    }
  }
}

}  // namespace
