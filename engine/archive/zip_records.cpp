#include "engine/archive/zip_records.h"

#include <algorithm>

#include "engine/archive/name_code_page.h"

namespace engine {

namespace {

// Info-ZIP's extended timestamp: keeps the time to the second, in UTC.
constexpr std::uint16_t kExtendedTimestampId = 0x5455;
constexpr std::uint16_t kUtf8Flag = 0x0800;
// Made by a Unix system, format version 6.3.
constexpr std::uint16_t kMadeBy = 3 << 8 | 63;
constexpr std::uint16_t kVersionZip64 = 45;

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A name that is UTF-8 says so; other bytes are stored as they are, unflagged.
std::uint16_t Flags(std::string_view name) { return !IsAscii(name) && IsValidUtf8(name) ? kUtf8Flag : 0; }

std::uint16_t VersionNeeded(std::uint16_t method, bool zip64) {
  if (zip64) return kVersionZip64;
  return method == kMethodDeflated ? 20 : 10;
}

// The time as MS-DOS keeps it: local time, two-second steps, 1980 to 2107.
void DosTime(std::time_t mtime, std::uint16_t& time, std::uint16_t& date) {
  struct tm local {};
  if (!localtime_r(&mtime, &local) || local.tm_year < 80) {
    time = 0;
    date = 1 << 5 | 1;  // 1980-01-01
    return;
  }
  if (local.tm_year > 207) local = tm{59, 59, 23, 31, 11, 207, 0, 0, 0, 0, nullptr};
  time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  date = static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

void PutTimestampField(std::string& out, std::time_t mtime) {
  if (mtime < 0 || mtime > INT32_MAX) return;
  PutLe16(out, kExtendedTimestampId);
  PutLe16(out, 5);
  out += '\1';  // the modification time alone
  PutLe32(out, static_cast<std::uint32_t>(mtime));
}

}  // namespace

bool NeedsZip64(std::uint64_t plain_size) {
  // Deflate's worst case adds five bytes a 16 KiB block; a margin well past that.
  return plain_size >= kZip64Marker32 - (plain_size >> 10) - (1 << 20);
}

std::string LocalHeader(const NewEntry& entry) {
  std::string out;
  out.reserve(kLocalHeaderSize + entry.name.size() + 30);
  std::uint16_t time, date;
  DosTime(entry.mtime, time, date);
  PutLe32(out, kLocalHeaderSignature);
  PutLe16(out, VersionNeeded(entry.method, entry.local_zip64));
  PutLe16(out, Flags(entry.name));
  PutLe16(out, entry.method);
  PutLe16(out, time);
  PutLe16(out, date);
  PutLe32(out, entry.crc);
  PutLe32(out, entry.local_zip64 ? static_cast<std::uint32_t>(kZip64Marker32)
                                 : static_cast<std::uint32_t>(entry.packed_size));
  PutLe32(out, entry.local_zip64 ? static_cast<std::uint32_t>(kZip64Marker32)
                                 : static_cast<std::uint32_t>(entry.plain_size));
  PutLe16(out, static_cast<std::uint16_t>(entry.name.size()));
  std::string extra;
  if (entry.local_zip64) {
    PutLe16(extra, kZip64ExtraId);
    PutLe16(extra, 16);
    PutLe64(extra, entry.plain_size);
    PutLe64(extra, entry.packed_size);
  }
  PutTimestampField(extra, entry.mtime);
  PutLe16(out, static_cast<std::uint16_t>(extra.size()));
  out += entry.name;
  out += extra;
  return out;
}

void AppendCentralRecord(std::string& out, const NewEntry& entry) {
  const bool big_plain = entry.plain_size >= kZip64Marker32;
  const bool big_packed = entry.packed_size >= kZip64Marker32;
  const bool big_offset = entry.local_offset >= kZip64Marker32;
  std::string extra;
  if (big_plain || big_packed || big_offset) {
    PutLe16(extra, kZip64ExtraId);
    PutLe16(extra, static_cast<std::uint16_t>(8 * (big_plain + big_packed + big_offset)));
    if (big_plain) PutLe64(extra, entry.plain_size);
    if (big_packed) PutLe64(extra, entry.packed_size);
    if (big_offset) PutLe64(extra, entry.local_offset);
  }
  PutTimestampField(extra, entry.mtime);
  std::uint16_t time, date;
  DosTime(entry.mtime, time, date);
  PutLe32(out, kCentralRecordSignature);
  PutLe16(out, kMadeBy);
  PutLe16(out, VersionNeeded(entry.method, big_plain || big_packed || big_offset || entry.local_zip64));
  PutLe16(out, Flags(entry.name));
  PutLe16(out, entry.method);
  PutLe16(out, time);
  PutLe16(out, date);
  PutLe32(out, entry.crc);
  PutLe32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.packed_size, kZip64Marker32)));
  PutLe32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.plain_size, kZip64Marker32)));
  PutLe16(out, static_cast<std::uint16_t>(entry.name.size()));
  PutLe16(out, static_cast<std::uint16_t>(extra.size()));
  PutLe16(out, 0);  // comment
  PutLe16(out, 0);  // disk
  PutLe16(out, 0);  // internal attributes
  PutLe32(out, entry.external_attributes);
  PutLe32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.local_offset, kZip64Marker32)));
  out += entry.name;
  out += extra;
}

void AppendEndRecords(std::string& out, std::uint64_t count, std::uint64_t start, std::uint64_t size,
                      std::string_view comment) {
  const bool zip64 = count >= 0xFFFF || start >= kZip64Marker32 || size >= kZip64Marker32;
  if (zip64) {
    const std::uint64_t record = start + size;
    PutLe32(out, kZip64EndSignature);
    PutLe64(out, 44);  // the record's size after this field
    PutLe16(out, kMadeBy);
    PutLe16(out, kVersionZip64);
    PutLe32(out, 0);  // this disk
    PutLe32(out, 0);  // the directory's disk
    PutLe64(out, count);
    PutLe64(out, count);
    PutLe64(out, size);
    PutLe64(out, start);
    PutLe32(out, kZip64LocatorSignature);
    PutLe32(out, 0);
    PutLe64(out, record);
    PutLe32(out, 1);  // disks in all
  }
  PutLe32(out, kEndSignature);
  PutLe16(out, 0);
  PutLe16(out, 0);
  auto count16 = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xFFFF));
  PutLe16(out, count16);
  PutLe16(out, count16);
  PutLe32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kZip64Marker32)));
  PutLe32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(start, kZip64Marker32)));
  PutLe16(out, static_cast<std::uint16_t>(comment.size()));
  out += comment;
}

bool SetCentralOffset(std::string& records, std::size_t at, std::uint64_t offset) {
  char* fixed = records.data() + at;
  const std::uint64_t name_size = GetLe16(fixed + 28);
  const std::uint64_t extra_size = GetLe16(fixed + 30);
  const std::uint64_t extra_start = kCentralRecordSize + name_size;
  if (GetLe32(fixed + 42) != kZip64Marker32 && offset < kZip64Marker32) {
    SetLe32(fixed + 42, static_cast<std::uint32_t>(offset));
    return true;
  }
  // Where the ZIP64 field keeps the offset: after the sizes it also holds.
  const std::uint64_t slot = 8 * (GetLe32(fixed + 24) == kZip64Marker32) + 8 * (GetLe32(fixed + 20) == kZip64Marker32);
  std::uint64_t field = 0;  // the first ZIP64 field's start in the record, 0 for none
  for (std::uint64_t k = 0; k + 4 <= extra_size;) {
    const char* head = fixed + extra_start + k;
    const std::uint64_t length = GetLe16(head + 2);
    if (k + 4 + length > extra_size) break;
    if (GetLe16(head) == kZip64ExtraId) {
      field = extra_start + k;
      break;
    }
    k += 4 + length;
  }
  if (GetLe32(fixed + 42) == kZip64Marker32) {
    // The reader insisted on the field; it holds the offset already.
    if (field == 0 || GetLe16(fixed + field + 2) < slot + 8) return false;
    SetLe64(fixed + field + 4 + slot, offset);
    return true;
  }
  // The offset outgrows its field: into the ZIP64 field, after any sizes
  // there. A new field must carry a size of 0xFFFFFFFF too, which without
  // one was the size itself, or readers would take the offset for it.
  const std::uint64_t growth = field == 0 ? 4 + slot + 8 : 8;
  if (extra_size + growth > 0xFFFF) return false;
  std::string value;
  if (field == 0) {
    PutLe16(value, kZip64ExtraId);
    PutLe16(value, static_cast<std::uint16_t>(slot + 8));
    for (std::uint64_t k = 0; k < slot; k += 8) PutLe64(value, kZip64Marker32);
  }
  PutLe64(value, offset);
  if (field != 0) {
    const std::uint64_t old_length = GetLe16(fixed + field + 2);
    if (old_length < slot) return false;
    records.insert(at + field + 4 + slot, value);
    fixed = records.data() + at;
    const auto length = static_cast<std::uint16_t>(old_length + 8);
    fixed[field + 2] = static_cast<char>(length);
    fixed[field + 3] = static_cast<char>(length >> 8);
  } else {
    records.insert(at + extra_start, value);
    fixed = records.data() + at;
  }
  const auto new_extra = static_cast<std::uint16_t>(extra_size + growth);
  fixed[30] = static_cast<char>(new_extra);
  fixed[31] = static_cast<char>(new_extra >> 8);
  SetLe32(fixed + 42, static_cast<std::uint32_t>(kZip64Marker32));
  if (static_cast<unsigned char>(fixed[6]) < kVersionZip64) fixed[6] = static_cast<char>(kVersionZip64);
  return true;
}

}  // namespace engine
