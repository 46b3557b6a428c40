// PPMd (ZIP method 98) as 7-Zip writes it: the model orders, memory sizes
// and both restoration methods, on data that fills a small model many times
// over, checked byte for byte against the source; the declared size held
// against the stream's end mark; headers outside the format refused.
// Damage byte by byte is in decoder_damage_test.cpp.

#include "engine/decode/ppmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "tests/engine/decode/decoder_test_support.h"

namespace {

using decoder_testing::Decode;
using decoder_testing::DecodeFailure;
using decoder_testing::Pieces;
using decoder_testing::SampleData;
using decoder_testing::SevenZip;

constexpr std::size_t kMiB = std::size_t{1} << 20;

engine::DecodeParams Params(std::uint64_t plain_size, std::size_t max_memory = 256 * kMiB) {
  engine::DecodeParams params;
  params.plain_size = plain_size;
  params.max_memory = max_memory;
  return params;
}

// The method's own header: the first two bytes of the entry's data.
struct Header {
  unsigned order;
  unsigned memory_mb;
  unsigned restore;  // 0: restart the model when it is full, 1: cut it back
};

Header HeaderOf(const std::string& data) {
  unsigned value = static_cast<std::uint8_t>(data.at(0)) | static_cast<std::uint8_t>(data.at(1)) << 8;
  return {(value & 0x0F) + 1, ((value >> 4) & 0xFF) + 1, value >> 12};
}

// 40 kB, and 2.6 MiB: text, records, noise, runs and repeats, which fill a
// model of 1 MB again and again.
const std::string& Small() {
  static const std::string data = SampleData(40000, 81);
  return data;
}
const std::string& Large() {
  static const std::string data = SampleData(2 * kMiB + 600000, 82);
  return data;
}

// What 7-Zip makes of `data` with `options`, the method's header first.
std::string Compressed(const std::string& data, const std::string& options) {
  testing_support::RawEntry entry = SevenZip({{"data", data}}, options).at("data");
  if (entry.method != 98 || entry.plain_size != data.size()) throw std::runtime_error("7zz wrote no PPMd for " + options);
  return entry.data;
}

TEST(PpmdTest, DecodesWhat7ZipWritesAtEveryOrderMemoryAndRestoration) {
  const struct {
    bool large;
    const char* options;
    Header header;  // memory_mb 0: whatever 7-Zip picks for the size
  } cases[] = {
      {false, "-mx=1 -mm=PPMd", {4, 0, 0}},
      {false, "-mx=5 -mm=PPMd", {8, 0, 0}},
      {false, "-mx=9 -mm=PPMd", {12, 0, 1}},
      {true, "-mx=1 -mm=PPMd", {4, 1, 0}},
      {true, "-mx=5 -mm=PPMd", {8, 0, 0}},
      {true, "-mx=9 -mm=PPMd", {12, 0, 1}},
      // Restarts, and cutting back at the lowest and the highest order.
      {true, "-m0=PPMd:o=2:mem=1m", {2, 1, 0}},
      {true, "-m0=PPMd:o=16:mem=1m", {16, 1, 0}},
      {true, "-mx=9 -m0=PPMd:o=2:mem=1m", {2, 1, 1}},
      {true, "-mx=9 -m0=PPMd:o=16:mem=1m", {16, 1, 1}},
      {true, "-mx=7 -m0=PPMd:o=6:mem=2m", {6, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.large ? "large " : "small ") + c.options);
    const std::string& source = c.large ? Large() : Small();
    const std::string stream = Compressed(source, c.options);
    const Header header = HeaderOf(stream);
    EXPECT_EQ(header.order, c.header.order);
    EXPECT_EQ(header.restore, c.header.restore);
    if (c.header.memory_mb) {
      EXPECT_EQ(header.memory_mb, c.header.memory_mb);
    }

    // The small ones a byte at a time in and out, across every refill.
    const Pieces pieces = c.large ? Pieces{4093, 65536} : Pieces{1, 1};
    const std::string out = Decode(engine::MakePpmdDecoder, stream, Params(source.size()), pieces);
    ASSERT_EQ(out.size(), source.size());
    EXPECT_TRUE(out == source) << "differs from byte "
                               << std::mismatch(out.begin(), out.end(), source.begin()).first - out.begin();
  }
}

TEST(PpmdTest, TheDeclaredSizeIsHeldAgainstTheEndMark) {
  const std::string stream = Compressed(Small(), "-mx=5 -mm=PPMd");
  // Declared short: one byte more says the stream holds more.
  EXPECT_EQ(Decode(engine::MakePpmdDecoder, stream, Params(1000)), Small().substr(0, 1001));
  EXPECT_EQ(Decode(engine::MakePpmdDecoder, stream, Params(0)), Small().substr(0, 1));
  // Declared long: the end mark comes first and the stream ends there.
  EXPECT_EQ(Decode(engine::MakePpmdDecoder, stream, Params(Small().size() + 1)), Small());
  // An entry of no bytes needs no stream at all.
  EXPECT_EQ(Decode(engine::MakePpmdDecoder, "", Params(0)), "");
}

TEST(PpmdTest, RefusesHeadersOutsideTheFormatOrOverTheMemoryBound) {
  const std::string stream = Compressed(Small(), "-mx=5 -mm=PPMd");
  ASSERT_EQ(HeaderOf(stream).memory_mb, 1u);
  auto with_header = [&](unsigned header) {
    return std::string{static_cast<char>(header & 0xFF), static_cast<char>(header >> 8)} + stream.substr(2);
  };
  const struct {
    std::string data;
    const char* says;
  } refused[] = {
      {with_header(0x0070), "order 1"},               // orders start at 2
      {with_header(0x2077), "restoration method 2"},  // freezing the model is not for ZIP
      {with_header(0xF077), "restoration method 15"},
      {"", "cut short"},
      {"\x07", "cut short"},
      {stream.substr(0, 5), "cut short"},
      // A code of all ones cannot start a stream.
      {stream.substr(0, 2) + std::string(4, '\xFF') + stream.substr(6), "invalid"},
  };
  for (const auto& c : refused) {
    std::string why = DecodeFailure(engine::MakePpmdDecoder, c.data, Params(Small().size()));
    EXPECT_NE(why.find(c.says), std::string::npos) << c.says << ": " << why;
  }

  // 256 MB, the most a header can ask for, against a bound of 192 MB; then
  // with room for it. The stream never fills 1 MB, so any size decodes it.
  try {
    Decode(engine::MakePpmdDecoder, with_header(0x0FF7), Params(Small().size(), 192 * kMiB));
    ADD_FAILURE() << "took 256 MB";
  } catch (const engine::DecodeMemoryLimit& e) {
    EXPECT_NE(std::string(e.what()).find("needs 256 MB"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Decode(engine::MakePpmdDecoder, with_header(0x0FF7), Params(Small().size())), Small());
}

}  // namespace
