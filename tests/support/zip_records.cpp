#include "tests/support/zip_records.h"

#include <stdexcept>

namespace testing_support {

namespace {

std::uint32_t Le(const std::string& bytes, std::size_t at, int width) {
  if (at + width > bytes.size()) throw std::runtime_error("a record runs past the end of the archive");
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

}  // namespace

std::vector<RawEntry> ReadRawEntries(const std::string& archive) {
  std::size_t end = archive.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) throw std::runtime_error("no end of central directory record");
  std::size_t count = Le(archive, end + 10, 2);
  std::size_t at = Le(archive, end + 16, 4);
  std::vector<RawEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    if (Le(archive, at, 4) != 0x02014b50) throw std::runtime_error("a central directory record is missing");
    RawEntry entry;
    entry.flags = static_cast<std::uint16_t>(Le(archive, at + 8, 2));
    entry.method = static_cast<std::uint16_t>(Le(archive, at + 10, 2));
    entry.crc = Le(archive, at + 16, 4);
    std::size_t packed = Le(archive, at + 20, 4);
    entry.plain_size = Le(archive, at + 24, 4);
    std::size_t name_size = Le(archive, at + 28, 2);
    std::size_t extra_size = Le(archive, at + 30, 2);
    std::size_t comment_size = Le(archive, at + 32, 2);
    std::size_t local = Le(archive, at + 42, 4);
    entry.name = archive.substr(at + 46, name_size);
    if (Le(archive, local, 4) != 0x04034b50) throw std::runtime_error("a local header is missing");
    std::size_t data = local + 30 + Le(archive, local + 26, 2) + Le(archive, local + 28, 2);
    if (data + packed > archive.size()) throw std::runtime_error("an entry's data runs past the archive");
    entry.data = archive.substr(data, packed);
    entries.push_back(std::move(entry));
    at += 46 + name_size + extra_size + comment_size;
  }
  return entries;
}

}  // namespace testing_support
