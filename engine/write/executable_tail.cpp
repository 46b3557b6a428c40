#include "engine/write/executable_tail.h"

#include <algorithm>
#include <vector>

#include "engine/archive/zip_format.h"
#include "engine/io/file_io.h"

namespace engine {

namespace {

bool ReadExactly(int fd, void* into, std::size_t count, std::uint64_t at) {
  return ReadFullyAt(fd, into, count, at) == static_cast<std::int64_t>(count);
}

}  // namespace

std::uint64_t ExecutableTailEnd(int fd, std::uint64_t archive_end, std::uint64_t file_size) {
  if (archive_end >= file_size) return archive_end;
  // The DOS header names where the PE header starts; that gives the section table.
  unsigned char dos[64];
  if (!ReadExactly(fd, dos, sizeof dos, 0) || dos[0] != 'M' || dos[1] != 'Z') return archive_end;
  const std::uint64_t pe = GetLe32(dos + 0x3C);
  unsigned char header[24];
  if (pe > file_size || !ReadExactly(fd, header, sizeof header, pe) || GetLe32(header) != 0x00004550) {
    return archive_end;
  }
  constexpr std::size_t kSectionSize = 40;
  const std::size_t sections = GetLe16(header + 6);
  const std::uint64_t table = pe + sizeof header + GetLe16(header + 20);
  std::vector<unsigned char> entries(sections * kSectionSize);
  if (entries.empty() || !ReadExactly(fd, entries.data(), entries.size(), table)) return archive_end;
  std::uint64_t image_end = 0;
  for (std::size_t k = 0; k < sections; ++k) {
    const unsigned char* section = entries.data() + k * kSectionSize;
    const std::uint64_t size = GetLe32(section + 16);
    if (size != 0) image_end = std::max(image_end, GetLe32(section + 20) + size);
  }
  return std::clamp(image_end, archive_end, file_size);
}

}  // namespace engine
