// Times the engine's own decoders alone: every Deflate64 and PPMd entry of
// an archive is read raw through the engine's index, decoded and its CRC checked, as the
// extraction will do it, without writing anything.
//   decoder_speed ARCHIVE [PIECE_BYTES]
// Compare with `7zz t ARCHIVE`, which also decodes and checks without writing.

#include <fcntl.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/failure.h"
#include "engine/archive/central_directory.h"
#include "engine/decode/decoder.h"
#include "engine/decode/deflate64.h"
#include "engine/decode/entry_source.h"
#include "engine/decode/ppmd.h"
#include "engine/extract/local_header.h"
#include "engine/io/unique_fd.h"

namespace {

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
  engine::CentralDirectory index;
  try {
    index = engine::ReadCentralDirectory(argv[1]);
  } catch (const common::Failure& failure) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], failure.what());
    return 1;
  }
  const engine::MultiPartFile archive(engine::UniqueFd(open(argv[1], O_RDONLY | O_CLOEXEC)));
  std::vector<std::uint8_t> buffer(piece);
  std::uint64_t plain = 0, packed = 0;
  int entries = 0, bad = 0;
  const std::clock_t cpu_start = std::clock();
  const auto wall_start = std::chrono::steady_clock::now();
  for (const engine::CentralEntry& entry : index.entries) {
    const Factory make = DecoderFor(entry.method);
    if (!make) continue;
    const std::string name(entry.name);
    std::uint64_t start = 0;
    try {
      start = engine::ReadLocalHeader(archive, entry).start;
    } catch (const common::Failure& failure) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), failure.what());
      ++bad;
      continue;
    }
    engine::ArchiveSpanSource source(archive, start, entry.packed_size, name);
    engine::DecodeParams params;
    params.plain_size = entry.plain_size;
    params.max_memory = std::size_t{256} << 20;  // any PPMd model
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t size = 0;
    try {
      std::unique_ptr<engine::Decoder> decoder = make(source, params);
      for (std::size_t got; (got = decoder->Read(buffer.data(), buffer.size())) != 0; size += got) {
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
      }
    } catch (const std::exception& failure) {  // a decoding error, or the archive ends early
      std::fprintf(stderr, "%s: %s\n", name.c_str(), failure.what());
      ++bad;
      continue;
    }
    if (crc != entry.crc || size != entry.plain_size) {
      std::fprintf(stderr, "%s: the CRC or the size does not match\n", name.c_str());
      ++bad;
    }
    ++entries;
    plain += size;
    packed += entry.packed_size;
  }
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  std::printf("%d entries, %.1f MB from %.1f MB: %.3f s (cpu %.3f s), %.0f MB/s%s\n", entries, plain / 1e6,
              packed / 1e6, wall, cpu, plain / 1e6 / wall, bad ? ", SOME FAILED" : "");
  return bad ? 1 : 0;
}
