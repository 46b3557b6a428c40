#pragma once
// The records an add writes for its new entries and for the archive's end:
// local headers, central records and the end of central directory, in the
// ZIP64 form where a size, an offset or the entry count needs it.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "engine/archive/zip_format.h"

namespace engine {

// One entry this add writes, as its two records describe it.
struct NewEntry {
  std::string_view name;         // as stored
  std::uint64_t plain_size = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t local_offset = 0;  // absolute
  std::uint32_t crc = 0;
  std::uint16_t method = kMethodStored;
  std::uint32_t external_attributes = 0;
  std::time_t mtime = 0;
  // Sizes in the local header's ZIP64 field: decided before the data is
  // written, since a streamed entry learns its packed size only afterwards.
  bool local_zip64 = false;
};

// Whether a file of `plain_size` needs the ZIP64 form in its local header; a
// deflated stream may come out a little larger than its input.
bool NeedsZip64(std::uint64_t plain_size);

// The local header, name and extra fields; the data follows it.
std::string LocalHeader(const NewEntry& entry);

// Appends the central record of `entry` to `out`.
void AppendCentralRecord(std::string& out, const NewEntry& entry);

// Appends the ZIP64 end record and locator (when needed) and the end record
// with `comment`, for a central directory of `count` records at the absolute
// position `start` and `size` bytes long.
void AppendEndRecords(std::string& out, std::uint64_t count, std::uint64_t start, std::uint64_t size,
                      std::string_view comment);

// Sets the local header offset in the central record that starts at `at` in
// `records` and runs to its end (fixed part, name, extra fields, comment),
// using the ZIP64 extra field where the record already does or the offset
// needs it. Nothing else in the record changes, but for the version needed
// when the field has to be added. Returns false when the record's extra
// fields cannot take one (they would outgrow their 16-bit length).
bool SetCentralOffset(std::string& records, std::size_t at, std::uint64_t offset);

}  // namespace engine
