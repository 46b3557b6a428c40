// Writes the seeds of the `decoders` fuzz target (tests/fuzz/decoders_fuzz.cpp)
// with the decoder tests' encoders and 7-Zip:
//   build/tests/fuzz/make_decoder_seeds tests/fuzz/corpus/decoders
// (tests/fuzz/make_seeds.py runs it when given the build directory). Every
// test run replays the seeds through the fuzz target.

#include <cstdio>
#include <filesystem>
#include <map>

#include "tests/engine/decode/decoder_test_support.h"
#include "tests/engine/decode/deflate64_writer.h"
#include "tests/engine/decode/implode_encoder.h"
#include "tests/engine/decode/shrink_encoder.h"
#include "tests/support/temp_drives.h"

namespace {

using decoder_testing::SampleData;

enum Method : std::uint8_t { kDeflate64 = 0, kShrink = 1, kImplode = 2 };

// The fuzz target's input: method and Implode flags, declared size, piece sizes, stream.
std::string Seed(Method method, std::uint16_t flags, std::size_t declared, std::uint8_t pieces,
                 const std::string& stream) {
  std::string seed;
  seed += static_cast<char>(method | (flags & 2 ? 4 : 0) | (flags & 4 ? 8 : 0));
  for (int i = 0; i < 3; ++i) seed += static_cast<char>(declared >> (8 * i));
  seed += static_cast<char>(pieces);
  return seed + stream;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const char* dir = argv[1];
  std::map<std::string, std::string> seeds;

  const std::string text = SampleData(3000, 51);
  const std::string mixed = SampleData(8000, 52);
  auto sevenzip = decoder_testing::SevenZipDeflate64({{"text", text}, {"mixed", mixed}}, 9);
  seeds["deflate64-text"] = Seed(kDeflate64, 0, 0, 0x00, sevenzip.at("text").data);
  seeds["deflate64-mixed"] = Seed(kDeflate64, 0, 0, 0x3a, sevenzip.at("mixed").data);
  decoder_testing::FixedWriter fixed;
  fixed.Stored(false, SampleData(300, 53));
  fixed.StartFixed(true);
  fixed.Literal('a');
  fixed.Match(65538, 1);
  fixed.Match(300, 301);
  fixed.Match(3, 4);
  fixed.End();
  seeds["deflate64-fixed"] = Seed(kDeflate64, 0, 0, 0x51, fixed.Finish());

  seeds["shrink-text"] = Seed(kShrink, 0, text.size(), 0x00, decoder_testing::Shrink(text));
  seeds["shrink-clears"] = Seed(kShrink, 0, text.size(), 0x27, decoder_testing::Shrink(text, 7));
  const std::string run = std::string(2000, 'r') + text.substr(0, 500);
  seeds["shrink-run"] = Seed(kShrink, 0, run.size(), 0x10, decoder_testing::Shrink(run, 50));

  for (std::uint16_t flags : {0, 2, 4, 6}) {
    seeds["implode-" + std::to_string(flags)] =
        Seed(kImplode, flags, text.size(), static_cast<std::uint8_t>(flags * 17), decoder_testing::Implode(text, flags));
  }

  std::filesystem::create_directories(dir);
  int status = 0;
  for (const auto& [name, bytes] : seeds) {
    if (bytes.size() > 8192) {
      std::fprintf(stderr, "%s is longer than scripts/fuzz lets inputs grow\n", name.c_str());
      status = 1;
    }
    testing_support::WriteFile(std::filesystem::path(dir) / name, bytes);
  }
  return status;
}
