#include "engine/archive/end_record.h"

#include <algorithm>

#include "engine/archive/zip_format.h"

namespace engine {

namespace {

constexpr std::uint64_t kMaxCommentSize = 0xFFFF;

// Where in `tail` (the file's last bytes) the end record starts: the last
// whose comment ends with the file; else, as other readers take it, the last
// one whole, its comment cut at the end of the file (an earlier one may
// belong to an archive stored inside this one).
std::uint64_t LastEndRecord(const Bytes& tail) {
  std::uint64_t last_whole = tail.size();
  for (std::uint64_t at = tail.size() - kEndRecordSize + 1; at-- > 0;) {
    if (GetLe32(&tail[at]) != kEndSignature) continue;
    if (at + kEndRecordSize + GetLe16(&tail[at + 20]) == tail.size()) return at;
    if (last_whole == tail.size()) last_whole = at;
  }
  if (last_whole == tail.size()) NotAnArchive("no end of central directory record");
  return last_whole;
}

}  // namespace

EndRecord FindEnd(const ReadOnlyFile& file) {
  if (file.size() < kEndRecordSize) NotAnArchive("it is too short");
  std::uint64_t tail_size = std::min(file.size(), kMaxCommentSize + kEndRecordSize);
  std::uint64_t tail_start = file.size() - tail_size;
  Bytes tail = file.Read(tail_start, tail_size);
  const std::uint64_t at = LastEndRecord(tail);
  const unsigned char* end = &tail[at];
  EndRecord record;
  record.cd_end = tail_start + at;
  record.entries = GetLe16(end + 10);
  record.cd_size = GetLe32(end + 12);
  record.cd_offset = GetLe32(end + 16);
  record.comment_size =
      static_cast<std::uint16_t>(std::min<std::uint64_t>(GetLe16(end + 20), tail_size - at - kEndRecordSize));
  record.comment_offset = record.cd_end + kEndRecordSize;
  record.last_disk = GetLe16(end + 4);
  record.cd_disk = GetLe16(end + 6);
  std::uint64_t entries_here = GetLe16(end + 8);
  bool one_disk_locator = true;

  // A ZIP64 archive has a locator at one fixed place, just before the end
  // record, pointing at its ZIP64 end record. The same bytes may be the tail
  // of a name or a comment that happens to hold the signature, so the
  // locator counts only when the record it points at checks out; an archive
  // whose end record defers to ZIP64 must have one that does. (65,535
  // entries alone is no sign: python writes that count without ZIP64.)
  const bool defers = record.cd_size == 0xFFFFFFFF || record.cd_offset == 0xFFFFFFFF;
  const std::uint64_t end_pos = record.cd_end;
  bool zip64 = false;
  if (end_pos >= kZip64LocatorSize &&
      GetLe32(file.Read(end_pos - kZip64LocatorSize, 4).data()) == kZip64LocatorSignature) {
    Bytes locator = file.Read(end_pos - kZip64LocatorSize, kZip64LocatorSize);
    const std::uint64_t locator_pos = end_pos - kZip64LocatorSize;
    // Where the locator says, or, with a stub prepended, just before the locator.
    const std::uint64_t claimed = GetLe64(&locator[8]);
    const std::uint64_t candidates[2] = {claimed, locator_pos >= kZip64EndSize ? locator_pos - kZip64EndSize : claimed};
    for (std::uint64_t pos : candidates) {
      if (pos > locator_pos || locator_pos - pos < kZip64EndSize) continue;
      Bytes z = file.Read(pos, kZip64EndSize);
      const std::uint64_t size = GetLe64(&z[4]);
      if (GetLe32(z.data()) != kZip64EndSignature || size < kZip64EndSize - 12 || size > locator_pos - pos - 12) {
        continue;
      }
      if (pos != claimed && size + 12 != locator_pos - pos) continue;
      // What the end record keeps must be what the ZIP64 record says, or its "see ZIP64" value.
      const std::uint64_t entries = GetLe64(&z[32]), cd_size = GetLe64(&z[40]), cd_offset = GetLe64(&z[48]);
      if ((record.entries != 0xFFFF && record.entries != (entries & 0xFFFF)) ||
          (record.cd_size != 0xFFFFFFFF && record.cd_size != (cd_size & 0xFFFFFFFF)) ||
          (record.cd_offset != 0xFFFFFFFF && record.cd_offset != (cd_offset & 0xFFFFFFFF))) {
        continue;
      }
      record.last_disk = GetLe32(&z[16]);
      record.cd_disk = GetLe32(&z[20]);
      entries_here = GetLe64(&z[24]);
      one_disk_locator = GetLe32(&locator[4]) == 0 && GetLe32(&locator[16]) <= 1;
      record.entries = entries;
      record.cd_size = cd_size;
      record.cd_offset = cd_offset;
      record.cd_end = pos;
      zip64 = true;
      break;
    }
  }
  if (defers && !zip64) Damaged("the ZIP64 end record is missing");
  // Not split, the directory and all its entries are on the one disk; split,
  // the directory starts on the last disk or before it.
  const bool whole = record.cd_disk == 0 && entries_here == record.entries && one_disk_locator;
  if (record.last_disk == 0 && !whole) NotAnArchive("its disk numbers disagree");
  if (record.cd_disk > record.last_disk) NotAnArchive("its disk numbers disagree");
  return record;
}

}  // namespace engine
