// Times the engine's own decoders alone: every Deflate64 and PPMd entry of
// an archive is read raw through libzip, decoded and its CRC checked, as the
// extraction will do it, without writing anything.
//   decoder_speed ARCHIVE [PIECE_BYTES]
// Compare with `7zz t ARCHIVE`, which also decodes and checks without writing.

#include <zip.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/decoder.h"
#include "engine/deflate64.h"
#include "engine/ppmd.h"

namespace {

class ZipFileSource : public engine::ByteSource {
 public:
  explicit ZipFileSource(zip_file_t* file) : file_(file) {}
  ~ZipFileSource() override { zip_fclose(file_); }
  std::size_t Read(std::uint8_t* data, std::size_t max) override {
    zip_int64_t got = zip_fread(file_, data, max);
    if (got < 0) throw std::runtime_error("zip_fread failed");
    return static_cast<std::size_t>(got);
  }

 private:
  zip_file_t* file_;
};

using Factory = std::unique_ptr<engine::Decoder> (*)(engine::ByteSource&, const engine::DecodeParams&);

Factory DecoderFor(int method) {
  switch (method) {
    case 9: return engine::MakeDeflate64Decoder;
    case 98: return engine::MakePpmdDecoder;
    default: return nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: decoder_speed ARCHIVE [PIECE_BYTES]\n");
    return 2;
  }
  std::size_t piece = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : std::size_t{1} << 20;
  int error = 0;
  zip_t* archive = zip_open(argv[1], ZIP_RDONLY, &error);
  if (!archive) {
    std::fprintf(stderr, "cannot open %s (libzip error %d)\n", argv[1], error);
    return 1;
  }
  std::vector<std::uint8_t> buffer(piece);
  std::uint64_t plain = 0, packed = 0;
  int entries = 0, bad = 0;
  const std::clock_t cpu_start = std::clock();
  const auto wall_start = std::chrono::steady_clock::now();
  for (zip_int64_t i = 0, n = zip_get_num_entries(archive, 0); i < n; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, i, 0, &stat) != 0) continue;
    const Factory make = DecoderFor(stat.comp_method);
    if (!make) continue;
    zip_file_t* file = zip_fopen_index(archive, i, ZIP_FL_COMPRESSED);
    if (!file) continue;
    ZipFileSource source(file);
    engine::DecodeParams params;
    params.plain_size = stat.size;
    params.max_memory = std::size_t{256} << 20;  // any PPMd model
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t size = 0;
    try {
      std::unique_ptr<engine::Decoder> decoder = make(source, params);
      for (std::size_t got; (got = decoder->Read(buffer.data(), buffer.size())) != 0; size += got) {
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
      }
    } catch (const engine::DecodeError& failure) {
      std::fprintf(stderr, "%s: %s\n", stat.name, failure.what());
      ++bad;
      continue;
    }
    if (crc != stat.crc || size != stat.size) {
      std::fprintf(stderr, "%s: the CRC or the size does not match\n", stat.name);
      ++bad;
    }
    ++entries;
    plain += size;
    packed += stat.comp_size;
  }
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  zip_discard(archive);
  std::printf("%d entries, %.1f MB from %.1f MB: %.3f s (cpu %.3f s), %.0f MB/s%s\n", entries, plain / 1e6,
              packed / 1e6, wall, cpu, plain / 1e6 / wall, bad ? ", SOME FAILED" : "");
  return bad ? 1 : 0;
}
