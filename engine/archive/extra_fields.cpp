#include "engine/archive/extra_fields.h"

#include <libdeflate.h>

#include "engine/archive/archive_file.h"
#include "engine/archive/name_code_page.h"
#include "engine/archive/zip_format.h"

namespace engine {

namespace {

std::uint32_t Crc32(std::string_view data) { return libdeflate_crc32(0, data.data(), data.size()); }

}  // namespace

// Reads the extra fields this engine uses; a malformed tail is ignored.
ParsedExtra ParseExtra(const unsigned char* p, std::uint64_t size, std::string_view header_name,
                       CentralEntry& entry, bool need_plain, bool need_packed, bool need_offset,
                       bool need_disk) {
  ParsedExtra parsed;
  bool zip64_seen = false;
  std::uint64_t at = 0;
  while (at + 4 <= size) {
    std::uint16_t id = GetLe16(p + at);
    std::uint16_t length = GetLe16(p + at + 2);
    const unsigned char* data = p + at + 4;
    if (at + 4 + length > size) break;
    if (id == 0x0001 && !zip64_seen) {
      zip64_seen = true;
      std::uint64_t need = 8 * (need_plain + need_packed + need_offset) + 4 * need_disk;
      if (length < need) Damaged("an entry's ZIP64 field is too short");
      std::uint64_t k = 0;
      if (need_plain) entry.plain_size = GetLe64(data + 8 * k++);
      if (need_packed) entry.packed_size = GetLe64(data + 8 * k++);
      if (need_offset) entry.local_offset = GetLe64(data + 8 * k++);
      if (need_disk) parsed.disk = GetLe32(data + 8 * k);
    } else if (id == 0x7075 && length >= 5 && data[0] == 1) {
      std::string_view name(reinterpret_cast<const char*>(data + 5), length - 5);
      const bool matches = GetLe32(data + 1) == Crc32(header_name);
      if (IsValidUtf8(name)) {
        (matches ? parsed.unicode_name : parsed.unmatched_name) = name;
        parsed.has_unicode_name = matches;
        parsed.unmatched_crc = GetLe32(data + 1);
      }
    } else if (id == 0x5455 && length >= 5 && (data[0] & 1)) {
      entry.has_unix_mtime = true;
      entry.unix_mtime = static_cast<std::int32_t>(GetLe32(data + 1));
    }
    at += 4 + length;
  }
  // Without a ZIP64 field, 0xFFFFFFFF is the size itself: Info-ZIP writes an
  // entry of exactly that many bytes so, and every other reader takes it so.
  if (need_disk && !zip64_seen) parsed.disk = 0xFFFF;
  return parsed;
}

bool LocalNameHasCrc(const ReadOnlyFile& file, std::uint64_t offset, std::uint32_t crc) {
  if (offset > file.size() || file.size() - offset < kLocalHeaderSize) return false;
  const Bytes header = file.Read(offset, kLocalHeaderSize);
  if (GetLe32(header.data()) != kLocalHeaderSignature) return false;
  const std::uint64_t size = GetLe16(&header[26]);
  if (file.size() - offset - kLocalHeaderSize < size) return false;
  const Bytes name = file.Read(offset + kLocalHeaderSize, size);
  return Crc32(std::string_view(reinterpret_cast<const char*>(name.data()), name.size())) == crc;
}

}  // namespace engine
