// Times the three inflaters the build could use on the deflated entries of
// archives, each as the extraction would use it:
//   whole:    entries up to 1 MiB, inflated from memory into a buffer of
//             their size in one call, then their CRC (libdeflate_crc32);
//   streamed: larger entries, 1 MiB of input at a time into 1 MiB pieces of
//             output, with the CRC as the pieces come (ISA-L keeps it itself).
// libdeflate has no streaming interface, so it has no streamed row. Nothing
// is written; every CRC is checked against the central directory.
//   inflaters ARCHIVE... [--rounds N]
// Prints, for each way and inflater, the best of N rounds' CPU seconds and MB/s
// of plain output.

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "engine/archive/central_directory.h"
#include "engine/extract/local_header.h"
#include "engine/io/file_io.h"
#include "engine/io/unique_fd.h"

namespace {

constexpr std::uint64_t kWholeLimit = 1u << 20;  // the extraction's in-memory bound
constexpr std::size_t kPiece = 1u << 20;         // input read and output written at a time

// One deflated entry's stored bytes, read before timing starts.
struct Entry {
  std::vector<unsigned char> packed;
  std::uint64_t plain_size;
  std::uint32_t crc;
};

using Whole = std::function<bool(const Entry&, unsigned char* out)>;
// Each piece of output overwrites the last, as the writer's buffers are reused; gives the CRC.
using Streamed = std::function<bool(const Entry&, unsigned char* out, std::uint32_t& crc)>;

bool LibdeflateWhole(const Entry& entry, unsigned char* out) {
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t produced = 0;
  if (libdeflate_deflate_decompress(d, entry.packed.data(), entry.packed.size(), out, entry.plain_size, &produced) !=
          LIBDEFLATE_SUCCESS ||
      produced != entry.plain_size) {
    return false;
  }
  return libdeflate_crc32(0, out, entry.plain_size) == entry.crc;
}

// In one call, with the CRC as it goes: no second pass over the output.
bool IsalWhole(const Entry& entry, unsigned char* out) {
  static inflate_state state;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_GZIP_NO_HDR;
  state.next_in = const_cast<unsigned char*>(entry.packed.data());
  state.avail_in = static_cast<std::uint32_t>(entry.packed.size());
  state.next_out = out;
  state.avail_out = static_cast<std::uint32_t>(entry.plain_size);
  if (isal_inflate_stateless(&state) != ISAL_DECOMP_OK || state.avail_out != 0) return false;
  return state.crc == entry.crc;
}

bool ZlibWhole(const Entry& entry, unsigned char* out) {
  static z_stream stream = [] {
    z_stream s{};
    inflateInit2(&s, -MAX_WBITS);
    return s;
  }();
  inflateReset(&stream);
  stream.next_in = const_cast<unsigned char*>(entry.packed.data());
  stream.avail_in = static_cast<uInt>(entry.packed.size());
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(entry.plain_size);
  if (inflate(&stream, Z_FINISH) != Z_STREAM_END || stream.avail_out != 0) return false;
  return libdeflate_crc32(0, out, entry.plain_size) == entry.crc;
}

bool IsalStreamed(const Entry& entry, unsigned char* out, std::uint32_t& crc) {
  static inflate_state state;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_GZIP_NO_HDR;
  std::size_t read = 0;
  while (state.block_state != ISAL_BLOCK_FINISH) {
    if (state.avail_in == 0 && read < entry.packed.size()) {
      const std::size_t n = std::min(kPiece, entry.packed.size() - read);
      state.next_in = const_cast<unsigned char*>(entry.packed.data() + read);
      state.avail_in = static_cast<std::uint32_t>(n);
      read += n;
    }
    state.next_out = out;
    state.avail_out = kPiece;
    const std::uint32_t before = state.avail_in;
    if (isal_inflate(&state) < 0) return false;
    if (state.avail_out == kPiece && state.avail_in == before) return false;
  }
  crc = state.crc;
  return true;
}

bool ZlibStreamed(const Entry& entry, unsigned char* out, std::uint32_t& crc) {
  static z_stream stream = [] {
    z_stream s{};
    inflateInit2(&s, -MAX_WBITS);
    return s;
  }();
  inflateReset(&stream);
  std::size_t read = 0;
  crc = 0;
  for (int result = Z_OK; result != Z_STREAM_END;) {
    if (stream.avail_in == 0 && read < entry.packed.size()) {
      const std::size_t n = std::min(kPiece, entry.packed.size() - read);
      stream.next_in = const_cast<unsigned char*>(entry.packed.data() + read);
      stream.avail_in = static_cast<uInt>(n);
      read += n;
    }
    stream.next_out = out;
    stream.avail_out = kPiece;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) return false;
    crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, out, kPiece - stream.avail_out));
  }
  return true;
}

// This thread's CPU seconds: on a machine shared with other work, wall time
// mostly measures the others.
double Seconds(const std::function<void()>& run) {
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
  };
  const double start = now();
  run();
  return now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<std::string> archives;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      archives.emplace_back(argv[i]);
    }
  }
  if (archives.empty()) {
    std::fprintf(stderr, "usage: inflaters ARCHIVE... [--rounds N]\n");
    return 2;
  }
  std::vector<Entry> small, large;
  std::uint64_t small_plain = 0, large_plain = 0;
  for (const std::string& path : archives) {
    try {
      const engine::CentralDirectory index = engine::ReadCentralDirectory(path);
      const engine::MultiPartFile archive(engine::UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC)));
      for (const engine::CentralEntry& entry : index.entries) {
        if (entry.method != 8 || (entry.flags & 1)) continue;
        Entry e{std::vector<unsigned char>(entry.packed_size), entry.plain_size, entry.crc};
        const std::uint64_t start = engine::ReadLocalHeader(archive, entry).start;
        archive.ReadAt(e.packed.data(), e.packed.size(), start);
        const bool whole = entry.plain_size <= kWholeLimit && entry.packed_size <= kWholeLimit;
        (whole ? small_plain : large_plain) += entry.plain_size;
        (whole ? small : large).push_back(std::move(e));
      }
    } catch (const common::Failure& failure) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), failure.what());
      return 1;
    }
  }
  std::printf("whole: %zu entries, %.1f MB plain; streamed: %zu entries, %.1f MB plain; best of %d rounds\n",
              small.size(), small_plain / 1e6, large.size(), large_plain / 1e6, rounds);
  std::printf("%-9s %-11s %9s %9s\n", "way", "inflater", "cpu s", "MB/s");
  std::unique_ptr<unsigned char[]> out(new unsigned char[std::max<std::size_t>(kWholeLimit, kPiece)]);
  // The best of the rounds of `pass`, which says whether every entry checked out; one row.
  auto row = [&](const char* way, const char* inflater, std::uint64_t plain, const std::function<bool()>& pass) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
      bool ok = true;
      best = std::min(best, Seconds([&] { ok = pass(); }));
      if (!ok) std::fprintf(stderr, "%s: an entry failed\n", inflater);
    }
    std::printf("%-9s %-11s %9.3f %9.0f\n", way, inflater, best, plain / 1e6 / best);
  };
  const std::pair<const char*, Whole> wholes[] = {
      {"libdeflate", LibdeflateWhole}, {"ISA-L", IsalWhole}, {"zlib", ZlibWhole}};
  for (const auto& [name, run] : wholes) {
    if (small.empty()) break;
    row("whole", name, small_plain, [&, &run = run] {
      bool ok = true;
      for (const Entry& e : small) ok = run(e, out.get()) && ok;
      return ok;
    });
  }
  const std::pair<const char*, Streamed> streams[] = {{"ISA-L", IsalStreamed}, {"zlib", ZlibStreamed}};
  for (const auto& [name, run] : streams) {
    if (large.empty()) break;
    row("streamed", name, large_plain, [&, &run = run] {
      bool ok = true;
      for (const Entry& e : large) {
        std::uint32_t crc = 0;
        ok = run(e, out.get(), crc) && crc == e.crc && ok;
      }
      return ok;
    });
  }
  return 0;
}
