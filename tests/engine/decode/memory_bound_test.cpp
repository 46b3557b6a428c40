// LZMA, XZ and Zstandard held to the decoders' memory bound: a stream whose
// dictionary or window needs more is refused with DecodeMemoryLimit before
// anything is allocated for it, and decodes once the bound allows it.
// Zstandard both ways: streamed in pieces, and whole from memory in one shot.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/decode/entry_source.h"
#include "engine/decode/lzma_decoder.h"
#include "engine/decode/xz_decoder.h"
#include "engine/decode/zstd_decoder.h"
#include "tests/engine/decode/decoder_test_support.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"

namespace {

using decoder_testing::Decode;
using decoder_testing::Factory;
using decoder_testing::SampleData;

constexpr std::size_t kMiB = std::size_t{1} << 20;

engine::DecodeParams Params(std::uint64_t plain_size, std::size_t max_memory) {
  engine::DecodeParams params;
  params.plain_size = plain_size;
  params.max_memory = max_memory;
  return params;
}

const std::string& Data() {
  static const std::string data = SampleData(3 * kMiB, 91);
  return data;
}

// What `command` makes of `data` on its standard input (so the tool does not
// know the size and keeps its window), or of a file named "in" with "<in" in it.
std::string Tool(const std::string& command, const std::string& data) {
  testing_support::TempDrives drives;
  testing_support::WriteFile(drives.Root() / "in", data);
  auto result = testing_support::Run(command + " > out", drives.Root());
  if (result.exit_code != 0) throw std::runtime_error(command + " failed: " + result.output);
  return testing_support::ReadFile(drives.Root() / "out");
}

// Decodes the way a buffered entry is: the whole stream in memory, read
// into one buffer of the declared size, then one byte more to see the end.
std::string DecodeWhole(const Factory& make, const std::string& stream, const engine::DecodeParams& params) {
  engine::MemorySource source(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size());
  auto decoder = make(source, params);
  std::string out(params.plain_size, '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t got = decoder->Read(reinterpret_cast<std::uint8_t*>(out.data()) + done, out.size() - done);
    if (got == 0) break;
    done += got;
  }
  out.resize(done);
  std::uint8_t probe;
  if (decoder->Read(&probe, 1) != 0) throw engine::DecodeError("it holds more data than its size");
  return out;
}

// The reason a decode was refused for memory, or "" when it was not.
template <typename Run>
std::string MemoryRefusal(Run run) {
  try {
    run();
  } catch (const engine::DecodeMemoryLimit& limit) {
    return limit.what();
  }
  return "";
}

TEST(MemoryBoundTest, DictionariesAndWindowsOverTheBoundAreRefused) {
  std::string lzma = decoder_testing::SevenZip({{"data", Data()}}, "-mm=LZMA:d=16m").at("data").data;
  const struct {
    const char* name;
    Factory make;
    std::string stream;
    std::size_t too_small;
  } cases[] = {
      // The dictionary is cut to the entry's size (4 MiB here), which is still over 1 MiB.
      {"LZMA", engine::MakeLzmaDecoder, lzma, 1 * kMiB},
      {"XZ dictionary 8 MiB", engine::MakeXzDecoder, Tool("xz -6 -c <in", Data()), 4 * kMiB},
      {"Zstandard window 2 MiB", engine::MakeZstdDecoder, Tool("zstd -q -3 -c <in", Data()), 1 * kMiB},
      {"Zstandard single segment of 3 MiB", engine::MakeZstdDecoder, Tool("zstd -q -9 -c in", Data()), 2 * kMiB},
      {"Zstandard window 64 MiB", engine::MakeZstdDecoder, Tool("zstd -q -1 --long=26 -c <in", Data()),
       32 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tight = Params(Data().size(), c.too_small);
    EXPECT_NE(MemoryRefusal([&] { Decode(c.make, c.stream, tight); }), "");
    EXPECT_NE(MemoryRefusal([&] { DecodeWhole(c.make, c.stream, tight); }), "");
    const auto enough = Params(Data().size(), 192 * kMiB);
    EXPECT_TRUE(Decode(c.make, c.stream, enough) == Data());
    EXPECT_TRUE(DecodeWhole(c.make, c.stream, enough) == Data());
  }

  // An LZMA header asking for 1.5 GiB, for an entry that claims 8 GiB.
  std::string huge = lzma;
  huge[5] = 0;
  huge[6] = 0;
  huge[7] = 0;
  huge[8] = 0x60;
  EXPECT_NE(MemoryRefusal([&] { Decode(engine::MakeLzmaDecoder, huge, Params(std::uint64_t{8} << 30, 192 * kMiB)); }),
            "");
}

// In one shot as in pieces: several frames and a skippable one, and a
// declared size that the data does not match.
TEST(MemoryBoundTest, ZstandardInOneShotAsInPieces) {
  const std::string first = SampleData(300000, 92);
  const std::string second = SampleData(5000, 93);
  const std::string skippable("\x50\x2A\x4D\x18\x03\x00\x00\x00" "abc", 11);
  const std::string stream = Tool("zstd -q -c in", first) + skippable + Tool("zstd -q -c in", second);
  const std::string both = first + second;
  EXPECT_TRUE(DecodeWhole(engine::MakeZstdDecoder, stream, Params(both.size(), 192 * kMiB)) == both);
  EXPECT_TRUE(Decode(engine::MakeZstdDecoder, stream, Params(both.size(), 192 * kMiB)) == both);

  // Declared one byte short: more data than its size.
  try {
    DecodeWhole(engine::MakeZstdDecoder, stream, Params(both.size() - 1, 192 * kMiB));
    ADD_FAILURE() << "took more than the declared size";
  } catch (const engine::DecodeError& error) {
    EXPECT_NE(std::string(error.what()).find("more data than its size"), std::string::npos) << error.what();
  }
  // Declared one byte long: fewer bytes come out.
  EXPECT_EQ(DecodeWhole(engine::MakeZstdDecoder, stream, Params(both.size() + 1, 192 * kMiB)).size(), both.size());
  // Cut short, and nothing at all.
  for (const std::string& cut : {stream.substr(0, stream.size() / 2), std::string()}) {
    try {
      DecodeWhole(engine::MakeZstdDecoder, cut, Params(both.size(), 192 * kMiB));
      ADD_FAILURE() << "a stream cut short decoded";
    } catch (const engine::DecodeError& error) {
      EXPECT_NE(std::string(error.what()).find("cut short"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
