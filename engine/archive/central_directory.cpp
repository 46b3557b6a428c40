#include "engine/archive/central_directory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "common/failure.h"
#include "engine/archive/archive_file.h"
#include "engine/archive/end_record.h"
#include "engine/archive/entry_path.h"
#include "engine/archive/entry_names.h"
#include "engine/archive/entry_spans.h"
#include "engine/archive/extra_fields.h"
#include "engine/archive/zip_format.h"

namespace engine {

// A million-entry archive keeps a million of these.
static_assert(sizeof(CentralEntry) <= 64);

namespace {

// The central directory read front to back through one reused buffer: a
// million entries' headers never sit in memory at once, and no fresh page is
// touched for them.
class CentralReader {
 public:
  CentralReader(const ReadOnlyFile& file, std::uint64_t start, std::uint64_t size)
      : file_(file), start_(start), size_(size) {}

  // `count` bytes at `at` (from the directory's start), which the caller has
  // checked lie inside it. `at` never goes back; the bytes stay valid until the next call.
  const unsigned char* At(std::uint64_t at, std::uint64_t count) {
    if (at < held_from_ || at + count > held_from_ + held_) {
      std::uint64_t keep = at < held_from_ + held_ ? held_from_ + held_ - at : 0;
      if (keep > 0) std::memmove(buffer_.get(), buffer_.get() + (at - held_from_), keep);
      std::uint64_t want = std::max<std::uint64_t>(count, kChunk);
      if (want > capacity_) {
        std::unique_ptr<unsigned char[]> bigger(new unsigned char[want]);
        if (keep > 0) std::memcpy(bigger.get(), buffer_.get(), keep);  // no buffer yet on the first call
        buffer_ = std::move(bigger);
        capacity_ = want;
      }
      std::uint64_t more = std::min(capacity_ - keep, size_ - (at + keep));
      file_.ReadInto(buffer_.get() + keep, start_ + at + keep, more);
      held_from_ = at;
      held_ = keep + more;
    }
    return buffer_.get() + (at - held_from_);
  }

 private:
  static constexpr std::uint64_t kChunk = 1 << 20;
  const ReadOnlyFile& file_;
  std::uint64_t start_;
  std::uint64_t size_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t capacity_ = 0;
  std::uint64_t held_from_ = 0;
  std::uint64_t held_ = 0;
};

// Some writers repeat an entry's central record. Records alike in every
// field the index keeps, at the same local header, are one entry; entries
// that share data otherwise stay overlaps.
void DropRepeatedRecords(CentralDirectory& directory) {
  auto& entries = directory.entries;
  std::vector<std::uint32_t> order(entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto by_offset = [&](std::uint32_t a, std::uint32_t b) {
    return entries[a].local_offset < entries[b].local_offset ||
           (entries[a].local_offset == entries[b].local_offset && a < b);
  };
  if (!std::is_sorted(order.begin(), order.end(), by_offset)) std::sort(order.begin(), order.end(), by_offset);
  std::vector<bool> repeated;
  for (std::size_t k = 1; k < order.size(); ++k) {
    const CentralEntry& first = entries[order[k - 1]];
    const CentralEntry& again = entries[order[k]];
    if (again.local_offset != first.local_offset || again.name.view() != first.name.view() ||
        again.packed_size != first.packed_size || again.plain_size != first.plain_size || again.crc != first.crc ||
        again.method != first.method || again.flags != first.flags) {
      continue;
    }
    if (repeated.empty()) repeated.resize(entries.size());
    repeated[order[k]] = true;
  }
  if (repeated.empty()) return;
  // An add copies the records by these numbers, so none is paired with another's entry.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (repeated[i]) continue;
    directory.record_numbers.push_back(static_cast<std::uint32_t>(i));
    entries[kept++] = entries[i];
  }
  entries.resize(kept);
}

// Whether the attributes say directory where the name does not: the DOS
// attribute of archives made on DOS and Windows, the mode's file type in
// the high half of those made on Unix.
bool AttributesSayDirectory(const CentralEntry& entry) {
  constexpr std::uint32_t kDosDirectory = 0x10;
  constexpr std::uint32_t kUnixTypeMask = 0170000;
  constexpr std::uint32_t kUnixDirectory = 0040000;
  constexpr std::uint8_t kUnix = 3;
  if (IsWindowsOrDos(entry.made_by_system)) return (entry.external_attributes & kDosDirectory) != 0;
  if (entry.made_by_system == kUnix) return ((entry.external_attributes >> 16) & kUnixTypeMask) == kUnixDirectory;
  return false;
}

// A directory marked by its attributes alone, without the trailing "/",
// gets one, as other readers give it.
void MarkAttributeDirectories(CentralDirectory& directory) {
  for (CentralEntry& entry : directory.entries) {
    const std::string_view name = entry.name.view();
    if (name.empty() || name.back() == '/' || name.back() == '\\' || entry.plain_size != 0 ||
        !AttributesSayDirectory(entry)) {
      continue;
    }
    const std::string_view header = entry.name.header().empty() ? name : entry.name.header();
    entry.name = directory.names.Add(std::string(name) + "/", header);
  }
}

// Whether nothing of `entry`'s name is left to write a file under: empty,
// or only a drive, separators and dots ("..", "C:"). A directory's name
// that leaves nothing is the destination itself, unless it holds data.
bool Unnamed(const CentralEntry& entry) {
  const std::string_view name = entry.name.view();
  if (name.empty()) return true;
  // Most names have a letter past a drive prefix: no need to split them.
  const std::size_t from = name.size() >= 2 && name[1] == ':' ? 2 : 0;
  if (name.find_first_not_of("./\\", from) != std::string_view::npos) return false;
  const bool directory = name.back() == '/' || (entry.backslash_separates && name.back() == '\\');
  if (directory && entry.plain_size == 0) return false;
  try {
    return CheckedEntryPath(std::string(name), entry.backslash_separates).parts.empty();
  } catch (const common::Failure&) {
    return false;  // the extraction says why
  }
}

bool SignatureAt(const ReadOnlyFile& file, std::uint64_t at, std::uint32_t signature) {
  return at <= file.size() && file.size() - at >= 4 && GetLe32(file.Read(at, 4).data()) == signature;
}

// The central directory lies where the end record's position and size put
// it. When that is past the offset the end record gives, a stub was
// prepended and every entry moved with it; but some writers leave bytes out
// of that offset (a data descriptor written without its flag), and there
// the entries stayed where their records say. As unzip does, the first
// entry's local header decides, and only where the written offset holds no
// central header.
void UnshiftEntries(CentralDirectory& directory, const ReadOnlyFile& file) {
  const std::uint64_t shift = directory.base_offset;
  if (shift == 0 || directory.parts > 1 || directory.entries.empty()) return;
  std::uint64_t first = UINT64_MAX;
  for (const CentralEntry& entry : directory.entries) first = std::min(first, entry.local_offset);
  if (SignatureAt(file, first, kLocalHeaderSignature) ||
      !SignatureAt(file, first - shift, kLocalHeaderSignature) ||
      SignatureAt(file, directory.central_start - shift, kCentralRecordSignature)) {
    return;
  }
  for (CentralEntry& entry : directory.entries) entry.local_offset -= shift;
  directory.base_offset = 0;
}

// An entry without a name, or with nothing of one left once what could lead
// out of the destination is dropped, is named after the archive, as other
// tools extract an unnamed one, numbered where another entry has that name
// already. After the spans are checked: those count the stored name's bytes.
void NameEmptyEntries(CentralDirectory& directory, const std::filesystem::path& archive) {
  auto unnamed = Unnamed;
  if (std::none_of(directory.entries.begin(), directory.entries.end(), unnamed)) return;
  std::unordered_set<std::string_view> taken;
  for (const CentralEntry& entry : directory.entries) taken.insert(entry.name.view());
  const std::string stem = archive.stem().string();
  int number = 1;
  for (CentralEntry& entry : directory.entries) {
    if (!unnamed(entry)) continue;
    std::string name = stem;
    while (taken.count(name)) name = stem + " (" + std::to_string(++number) + ")";
    entry.name = directory.names.Add(name, {});
    taken.insert(entry.name.view());
  }
}

}  // namespace

CentralDirectory ReadCentralDirectory(const std::filesystem::path& path, SplitArchives split) {
  ReadOnlyFile file(path);
  EndRecord end = FindEnd(file);
  if (end.last_disk > 0) {
    if (split == SplitArchives::kRefuse) {
      throw common::Failure(common::kNotAnArchive,
                            "it is split over several files, and a split archive cannot be changed");
    }
    // The parts read as one run of bytes: a disk's offsets count from where it starts in it.
    const std::uint64_t last_start = file.JoinParts(path, end.last_disk);
    end.cd_end += last_start;
    end.comment_offset += last_start;
    end.cd_offset += file.bytes().PartStart(end.cd_disk);
  }
  if (end.cd_size > end.cd_end) Damaged("the central directory is larger than the archive");
  std::uint64_t cd_start = end.cd_end - end.cd_size;
  if (cd_start < end.cd_offset) Damaged("the central directory lies outside the archive");
  if (end.entries > end.cd_size / kCentralRecordSize) Damaged("the entry count does not fit the central directory");

  CentralDirectory directory;
  directory.base_offset = cd_start - end.cd_offset;
  directory.central_start = cd_start;
  directory.central_size = end.cd_size;
  directory.comment_offset = end.comment_offset;
  directory.comment_size = end.comment_size;
  directory.parts = end.last_disk + 1;
  CentralReader cd(file, cd_start, end.cd_size);
  directory.entries.reserve(end.entries);
  EntryNamer namer(directory, end.entries, end.cd_size);
  std::uint64_t at = 0;
  for (std::uint64_t i = 0; i < end.entries; ++i) {
    if (end.cd_size - at < kCentralRecordSize || GetLe32(cd.At(at, kCentralRecordSize)) != kCentralRecordSignature) {
      Damaged("a central directory header is missing");
    }
    const unsigned char* h = cd.At(at, kCentralRecordSize);
    std::uint64_t name_size = GetLe16(h + 28);
    std::uint64_t extra_size = GetLe16(h + 30);
    std::uint64_t comment_size = GetLe16(h + 32);
    std::uint64_t total = kCentralRecordSize + name_size + extra_size + comment_size;
    if (end.cd_size - at < total) Damaged("a central directory header is cut short");
    h = cd.At(at, total);

    // Built in place: a million entries are not moved one by one.
    CentralEntry& entry = directory.entries.emplace_back();
    entry.made_by_system = h[5];
    entry.flags = GetLe16(h + 8);
    entry.method = GetLe16(h + 10);
    entry.dos_time = GetLe16(h + 12);
    entry.dos_date = GetLe16(h + 14);
    entry.crc = GetLe32(h + 16);
    entry.packed_size = GetLe32(h + 20);
    entry.plain_size = GetLe32(h + 24);
    entry.external_attributes = GetLe32(h + 38);
    entry.local_offset = GetLe32(h + 42);
    std::string_view raw(reinterpret_cast<const char*>(h + kCentralRecordSize), name_size);
    const std::uint16_t disk_field = GetLe16(h + 34);
    ParsedExtra extra = ParseExtra(h + kCentralRecordSize + name_size, extra_size, raw, entry,
                                   entry.plain_size == 0xFFFFFFFF, entry.packed_size == 0xFFFFFFFF,
                                   entry.local_offset == 0xFFFFFFFF, end.last_disk > 0 && disk_field == 0xFFFF);
    // Some writers put the ZIP64 value in the disk number of an archive in one piece.
    const std::uint32_t disk = end.last_disk == 0 ? (disk_field == 0xFFFF ? 0 : disk_field)
                               : disk_field == 0xFFFF ? extra.disk : disk_field;
    if (disk > end.last_disk) Damaged("an entry lies on a disk the archive does not have");
    if (disk > 0) entry.local_offset += file.bytes().PartStart(disk);
    if (!extra.unmatched_name.empty() &&
        LocalNameHasCrc(file, entry.local_offset + directory.base_offset, extra.unmatched_crc)) {
      extra.has_unicode_name = true;
      extra.unicode_name = extra.unmatched_name;
    }
    // A NUL ends a name, as every other reader takes it.
    raw = raw.substr(0, raw.find('\0'));
    extra.unicode_name = extra.unicode_name.substr(0, extra.unicode_name.find('\0'));

    std::string_view name = namer.Name(static_cast<std::uint32_t>(directory.entries.size() - 1), raw, entry.flags,
                                       extra, entry.made_by_system);

    if (entry.packed_size > file.size() || entry.local_offset > file.size()) {
      Damaged("an entry lies outside the archive (" + std::string(name) + ")");
    }
    entry.local_offset += directory.base_offset;
    if (entry.local_offset > cd_start) Damaged("an entry lies outside the archive (" + std::string(name) + ")");
    if (entry.plain_size > static_cast<std::uint64_t>(INT64_MAX)) Damaged("an entry's size is impossible");
    at += total;
  }
  if (at != end.cd_size) Damaged("the central directory holds more than its entries");
  namer.Finish();
  UnshiftEntries(directory, file);
  DropRepeatedRecords(directory);
  CheckSpans(directory, cd_start);
  MarkAttributeDirectories(directory);
  NameEmptyEntries(directory, path);
  return directory;
}

}  // namespace engine
