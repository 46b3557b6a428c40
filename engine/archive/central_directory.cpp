#include "engine/archive/central_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <libdeflate.h>

#include "common/failure.h"
#include "engine/io/file_io.h"
#include "engine/archive/name_code_page.h"
#include "engine/io/unique_fd.h"
#include "engine/archive/zip_format.h"

namespace engine {

// A million-entry archive keeps a million of these.
static_assert(sizeof(CentralEntry) <= 64);

namespace {

constexpr std::uint64_t kMaxCommentSize = 0xFFFF;
constexpr std::uint8_t kUnixSystem = 3;

using Bytes = std::vector<unsigned char>;


[[noreturn]] void NotAnArchive(const std::string& why) {
  throw common::Failure(common::kNotAnArchive, "This is not a readable ZIP archive: " + why);
}
[[noreturn]] void Damaged(const std::string& why) {
  throw common::Failure(common::kDamagedArchive, "The archive is damaged: " + why);
}

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (!fd_) NotAnArchive(std::string("it cannot be opened (") + std::strerror(errno) + ")");
    struct stat info;
    if (fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) NotAnArchive("it is not a file");
    size_ = static_cast<std::uint64_t>(info.st_size);
  }

  std::uint64_t size() const { return size_; }

  // Exactly `count` bytes at `offset`; the caller has checked they lie inside the file.
  Bytes Read(std::uint64_t offset, std::uint64_t count) const {
    Bytes bytes(count);
    ReadInto(bytes.data(), offset, count);
    return bytes;
  }
  // Exactly `count` bytes at `offset` into `bytes`; the same promise as Read.
  void ReadInto(unsigned char* bytes, std::uint64_t offset, std::uint64_t count) const {
    if (ReadAt(fd_.get(), bytes, count, offset) < count) NotAnArchive("it is shorter than its headers say");
  }

 private:
  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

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

// What a name's bytes need before they can stand as the entry's name.
struct NameBytes {
  bool ascii = true;     // no byte above 0x7F
  bool controls = false; // a byte below 0x20
};

NameBytes Inspect(std::string_view raw) {
  unsigned char all = 0;
  bool controls = false;
  for (unsigned char c : raw) {
    all |= c;
    controls |= c < 0x20;
  }
  return {all < 0x80, controls};
}

// Tabs, line feeds and other controls would reach the file system and break
// every line-based listing; each becomes "_", on disk and in the list alike.
void ReplaceControls(std::string& name) {
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
}

// "\" separates parts only in archives from Windows and DOS, whose names never
// hold one otherwise, or in archives with no "/" at all.
bool IsWindowsOrDos(std::uint8_t system) { return system == 0 || system == 6 || system == 10 || system == 14; }

struct EndRecord {
  std::uint64_t entries = 0;
  std::uint64_t cd_size = 0;
  std::uint64_t cd_offset = 0;  // as claimed
  std::uint64_t cd_end = 0;     // where the central directory actually ends
  std::uint64_t comment_offset = 0;
  std::uint16_t comment_size = 0;
};

EndRecord FindEnd(const ReadOnlyFile& file) {
  if (file.size() < kEndRecordSize) NotAnArchive("it is too short");
  std::uint64_t tail_size = std::min(file.size(), kMaxCommentSize + kEndRecordSize);
  std::uint64_t tail_start = file.size() - tail_size;
  Bytes tail = file.Read(tail_start, tail_size);
  // The last record whose comment fits in the file.
  std::uint64_t at = tail_size - kEndRecordSize + 1;
  bool found = false;
  while (at-- > 0) {
    if (GetLe32(&tail[at]) == kEndSignature && at + kEndRecordSize + GetLe16(&tail[at + 20]) <= tail_size) {
      found = true;
      break;
    }
  }
  if (!found) NotAnArchive("no end of central directory record");
  const unsigned char* end = &tail[at];
  EndRecord record;
  record.cd_end = tail_start + at;
  record.entries = GetLe16(end + 10);
  record.cd_size = GetLe32(end + 12);
  record.cd_offset = GetLe32(end + 16);
  record.comment_size = GetLe16(end + 20);
  record.comment_offset = record.cd_end + kEndRecordSize;
  bool split = GetLe16(end + 4) != 0 || GetLe16(end + 6) != 0 || GetLe16(end + 8) != GetLe16(end + 10);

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
      split = GetLe32(&z[16]) != 0 || GetLe32(&z[20]) != 0 || GetLe64(&z[24]) != entries || GetLe32(&locator[4]) != 0 ||
              GetLe32(&locator[16]) > 1;
      record.entries = entries;
      record.cd_size = cd_size;
      record.cd_offset = cd_offset;
      record.cd_end = pos;
      zip64 = true;
      break;
    }
  }
  if (defers && !zip64) Damaged("the ZIP64 end record is missing");
  if (split) NotAnArchive("archives split over several disks are not supported");
  return record;
}

struct ParsedExtra {
  bool has_unicode_name = false;
  std::string_view unicode_name;  // in the header's bytes
};

// Reads the extra fields this engine uses; a malformed tail is ignored, but
// ZIP64 values the header defers to must be there.
ParsedExtra ParseExtra(const unsigned char* p, std::uint64_t size, std::string_view header_name,
                       CentralEntry& entry, bool need_plain, bool need_packed, bool need_offset) {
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
      std::uint64_t need = 8 * (need_plain + need_packed + need_offset);
      if (length < need) Damaged("an entry's ZIP64 field is too short");
      std::uint64_t k = 0;
      if (need_plain) entry.plain_size = GetLe64(data + 8 * k++);
      if (need_packed) entry.packed_size = GetLe64(data + 8 * k++);
      if (need_offset) entry.local_offset = GetLe64(data + 8 * k++);
    } else if (id == 0x7075 && length >= 5 && data[0] == 1) {
      std::string_view name(reinterpret_cast<const char*>(data + 5), length - 5);
      if (GetLe32(data + 1) == libdeflate_crc32(0, header_name.data(), header_name.size()) && IsValidUtf8(name)) {
        parsed.has_unicode_name = true;
        parsed.unicode_name = name;
      }
    } else if (id == 0x5455 && length >= 5 && (data[0] & 1)) {
      entry.has_unix_mtime = true;
      entry.unix_mtime = static_cast<std::int32_t>(GetLe32(data + 1));
    }
    at += 4 + length;
  }
  if ((need_plain || need_packed || need_offset) && !zip64_seen) Damaged("an entry's ZIP64 field is missing");
  return parsed;
}

void CheckSpans(CentralDirectory& directory, std::uint64_t cd_start) {
  std::vector<std::uint32_t> order(directory.entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto& entries = directory.entries;
  auto by_offset = [&](std::uint32_t a, std::uint32_t b) { return entries[a].local_offset < entries[b].local_offset; };
  // Archives almost always list their entries in file order.
  if (!std::is_sorted(order.begin(), order.end(), by_offset)) std::sort(order.begin(), order.end(), by_offset);
  directory.stub_length = order.empty() ? cd_start : entries[order.front()].local_offset;
  std::uint64_t previous_end = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    CentralEntry& entry = entries[order[k]];
    // A lower bound of the entry's span: the local header repeats the name.
    // Entries sharing data (the "zip bomb" shapes) overlap here.
    if (entry.local_offset < previous_end) Damaged("entries overlap (" + std::string(entry.name) + ")");
    std::uint64_t end = entry.local_offset + kLocalHeaderSize + entry.name.size() + entry.packed_size;
    if (!entry.header_name().empty()) {
      end = entry.local_offset + kLocalHeaderSize + entry.header_name().size() + entry.packed_size;
    }
    if (end > cd_start) Damaged("an entry runs into the central directory (" + std::string(entry.name) + ")");
    previous_end = end;
    entry.span_limit = k + 1 < order.size() ? entries[order[k + 1]].local_offset : cd_start;
  }
}

// `value` in 7-bit groups, low first, as EntryName reads it.
char* PutHead(char* at, std::uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<char>(0x80 | (value & 0x7F));
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

std::size_t HeadSize(std::uint64_t value) {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Names of `waiting` entries, decoded in the code page chosen for all of them.
void AddWaitingNames(CentralDirectory& directory, const std::vector<std::uint32_t>& waiting,
                     const std::vector<std::string_view>& raws) {
  if (waiting.empty()) return;
  ChosenCodePage chosen = ChooseNameCodePage(raws);
  NameDecoder decoder(chosen.page);
  std::unique_ptr<NameDecoder> fallback;
  std::string name;
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    name.clear();
    if (!chosen.ends.empty()) {
      const std::uint32_t start = i ? chosen.ends[i - 1] : 0;
      name.assign(chosen.decoded, start, chosen.ends[i] - start);
    } else if (!decoder.Decode(raws[i], name)) {
      // Only names past those the choice read can fail; the fallback never does.
      if (!fallback) fallback = std::make_unique<NameDecoder>(NameCodePage::kCp437);
      name.clear();
      fallback->Decode(raws[i], name);
    }
    ReplaceControls(name);
    directory.entries[waiting[i]].name = directory.names.Add(name, name == raws[i] ? std::string_view() : raws[i]);
  }
}

}  // namespace

EntryName NameStore::Add(std::string_view name, std::string_view header) {
  if (name.empty() && header.empty()) return EntryName();
  const std::uint64_t head = std::uint64_t{name.size()} << 1 | !header.empty();
  std::size_t need = HeadSize(head) + name.size();
  if (!header.empty()) need += HeadSize(header.size()) + header.size();
  if (need > kChunk - used_) {
    // A record longer than a chunk (never from a valid header) gets one of its own, which it fills.
    std::unique_ptr<char[]> chunk(new char[std::max(need, kChunk)]);
    chunks_.push_back(std::move(chunk));
    used_ = 0;
  }
  char* const record = chunks_.back().get() + used_;
  char* at = PutHead(record, head);
  at = std::copy(name.begin(), name.end(), at);
  if (!header.empty()) {
    at = PutHead(at, header.size());
    std::copy(header.begin(), header.end(), at);
  }
  used_ = std::min(used_ + need, kChunk);
  return EntryName(record);
}

CentralDirectory ReadCentralDirectory(const std::filesystem::path& path) {
  ReadOnlyFile file(path);
  EndRecord end = FindEnd(file);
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
  CentralReader cd(file, cd_start, end.cd_size);
  directory.entries.reserve(end.entries);
  std::vector<std::uint32_t> waiting;  // entries whose names wait for the code page
  std::string waiting_raw;              // their names' bytes, one after another
  std::vector<std::string_view> waiting_names;  // views into waiting_raw
  bool slash_seen = false;
  bool windows_made = false;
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
    ParsedExtra extra = ParseExtra(h + kCentralRecordSize + name_size, extra_size, raw, entry,
                                   entry.plain_size == 0xFFFFFFFF, entry.packed_size == 0xFFFFFFFF,
                                   entry.local_offset == 0xFFFFFFFF);
    if (GetLe16(h + 34) != 0 && GetLe16(h + 34) != 0xFFFF) Damaged("an entry lies on another disk");

    // The flag and the Unicode path field say UTF-8 (a flagged name that is
    // not falls back to code page 437). Other names that are not ASCII wait
    // for the archive's code page, judged from all of them together.
    NameBytes bytes = Inspect(raw);
    std::string_view name = raw;
    std::string converted;
    bool waits = false;
    if (extra.has_unicode_name) {
      name = extra.unicode_name;
      bytes = Inspect(name);
    } else if (!bytes.ascii && (entry.flags & 0x0800) != 0 && !IsValidUtf8(raw)) {
      NameDecoder(NameCodePage::kCp437).Decode(raw, converted);
      name = converted;
    } else if (!bytes.ascii && (entry.flags & 0x0800) == 0) {
      waits = true;
      if (waiting.empty()) {
        // Reserved, never moved: the views stay valid, and untouched pages cost nothing.
        waiting_raw.reserve(end.cd_size);
        waiting.reserve(end.entries);
        waiting_names.reserve(end.entries);
      }
      waiting.push_back(static_cast<std::uint32_t>(directory.entries.size() - 1));
      waiting_names.push_back(std::string_view(waiting_raw.data() + waiting_raw.size(), raw.size()));
      waiting_raw.append(raw);
    }
    if (!waits) {
      if (bytes.controls) {
        if (converted.empty()) converted = name;
        ReplaceControls(converted);
        name = converted;
      }
      entry.name = directory.names.Add(name, name == raw ? std::string_view() : raw);
    }
    if (!slash_seen) slash_seen = std::memchr(raw.data(), '/', raw.size()) != nullptr;
    windows_made = windows_made || IsWindowsOrDos(entry.made_by_system);

    if (entry.packed_size > file.size() || entry.local_offset > file.size()) {
      Damaged("an entry lies outside the archive (" + std::string(name) + ")");
    }
    entry.local_offset += directory.base_offset;
    if (entry.local_offset > cd_start) Damaged("an entry lies outside the archive (" + std::string(name) + ")");
    if (entry.plain_size > static_cast<std::uint64_t>(INT64_MAX)) Damaged("an entry's size is impossible");
    at += total;
  }
  if (at != end.cd_size) Damaged("the central directory holds more than its entries");
  AddWaitingNames(directory, waiting, waiting_names);
  waiting_names = {};
  waiting_raw = {};
  waiting = {};
  if (!windows_made && slash_seen) {
    for (CentralEntry& entry : directory.entries) entry.backslash_separates = false;
  }
  CheckSpans(directory, cd_start);
  return directory;
}

}  // namespace engine
