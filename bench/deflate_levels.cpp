// deflate_levels: how each deflate level does on real files, by file size, so
// the add's choice of level (engine/write/compression_choice.cpp) rests on
// measurements rather than on random text.
//
//   find /usr/include /usr/share/doc /var/log -type f | deflate_levels
//
// For each size class it prints, per compressor and level, the bytes the
// files take in an archive (stored when deflate does not shrink a file) as a
// percentage over zlib's level 6, the level Info-ZIP's zip uses, and the CPU
// seconds spent. Files that already look compressed count too, as they would
// in a user's folder.

#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Class {
  std::uint64_t limit;
  const char* name;
};
constexpr Class kClasses[] = {{1 << 10, "<= 1 KiB"},   {4 << 10, "<= 4 KiB"},  {16 << 10, "<= 16 KiB"},
                              {64 << 10, "<= 64 KiB"}, {256 << 10, "<= 256 KiB"}, {16 << 20, "<= 16 MiB"}};
constexpr int kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

// Column 0 is zlib 6, 1 zlib 9, then libdeflate 1 to 12.
constexpr int kColumns = 14;
const char* ColumnName(int c) {
  static const char* names[kColumns] = {"zlib 6", "zlib 9", "ld 1", "ld 2",  "ld 3",  "ld 4",  "ld 5",
                                        "ld 6",   "ld 7",   "ld 8", "ld 9",  "ld 10", "ld 11", "ld 12"};
  return names[c];
}

std::size_t Zlib(const std::string& in, int level, std::vector<unsigned char>& out) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  out.resize(deflateBound(&stream, in.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  std::size_t size = stream.total_out;
  deflateEnd(&stream);
  return size;
}

}  // namespace

int main() {
  std::vector<libdeflate_compressor*> compressors(13);
  for (int level = 1; level <= 12; ++level) compressors[level] = libdeflate_alloc_compressor(level);
  double bytes[kClassCount][kColumns] = {};
  double seconds[kClassCount][kColumns] = {};
  std::uint64_t files[kClassCount] = {};
  std::uint64_t plain[kClassCount] = {};
  std::vector<unsigned char> out;
  for (std::string path; std::getline(std::cin, path);) {
    std::ifstream file(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) continue;
    if (data.empty()) continue;
    int k = 0;
    while (k < kClassCount - 1 && data.size() > kClasses[k].limit) ++k;
    if (data.size() > kClasses[kClassCount - 1].limit) continue;
    ++files[k];
    plain[k] += data.size();
    for (int c = 0; c < kColumns; ++c) {
      auto start = std::chrono::steady_clock::now();
      std::size_t packed;
      if (c < 2) {
        packed = Zlib(data, c == 0 ? 6 : 9, out);
      } else {
        out.resize(data.size());
        packed = libdeflate_deflate_compress(compressors[c - 1], data.data(), data.size(), out.data(), data.size());
        if (packed == 0) packed = data.size();
      }
      seconds[k][c] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      bytes[k][c] += static_cast<double>(std::min(packed, data.size()));
    }
  }
  for (int k = 0; k < kClassCount; ++k) {
    if (files[k] == 0) continue;
    std::printf("%s: %llu files, %.1f MB, zlib 6 keeps %.1f%%\n", kClasses[k].name,
                static_cast<unsigned long long>(files[k]), static_cast<double>(plain[k]) / 1e6,
                100.0 * bytes[k][0] / static_cast<double>(plain[k]));
    for (int c = 0; c < kColumns; ++c) {
      std::printf("  %-6s %+7.2f%% %8.3f s\n", ColumnName(c), 100.0 * (bytes[k][c] / bytes[k][0] - 1), seconds[k][c]);
    }
  }
  for (int level = 1; level <= 12; ++level) libdeflate_free_compressor(compressors[level]);
  return 0;
}
