#pragma once
// The engine's own index of an archive's central directory, read with one read.
// It serves the listing, finds a self-extractor's stub and rejects archives
// whose entries overlap. It reads untrusted input: every field is checked.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// An entry's name as the index keeps it: a view of bytes held by its
// CentralDirectory, valid while that directory lives. It reads as a string.
class EntryName {
 public:
  EntryName() = default;

  std::string_view view() const {
    if (!record_) return {};
    std::uint64_t head;
    const char* bytes = Head(record_, head);
    return {bytes, static_cast<std::size_t>(head >> 1)};
  }
  // The header's own bytes when they differ from the name (a CP437 name, or
  // one the Unicode path field replaced), else empty.
  std::string_view header() const {
    if (!record_) return {};
    std::uint64_t head;
    const char* bytes = Head(record_, head);
    if (!(head & 1)) return {};
    std::uint64_t size;
    bytes = Head(bytes + (head >> 1), size);
    return {bytes, static_cast<std::size_t>(size)};
  }
  std::size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  friend bool operator==(const EntryName& name, std::string_view text) { return name.view() == text; }

 private:
  friend class NameStore;
  explicit EntryName(const char* record) : record_(record) {}
  // A number in 7-bit groups, low first, and where the bytes after it start.
  static const char* Head(const char* at, std::uint64_t& value) {
    value = 0;
    for (int shift = 0;; shift += 7) {
      const unsigned char byte = static_cast<unsigned char>(*at++);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return at;
    }
  }
  // The name's size times two, plus one when a header's bytes follow; the
  // name; then, if so, the header's size and bytes. Null for no name and no header.
  const char* record_ = nullptr;
};

// The bytes of every name of one directory, in chunks that never move, so
// an entry costs its name's bytes and one pointer, not strings of its own.
class NameStore {
 public:
  NameStore() = default;
  NameStore(NameStore&&) = default;
  NameStore& operator=(NameStore&&) = default;

  // `header` is empty when the header's bytes are the name's.
  EntryName Add(std::string_view name, std::string_view header);

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = kChunk;  // in the last chunk
};

struct CentralEntry {
  // UTF-8; the Unicode path field wins over the header. Names without the
  // UTF-8 flag are read in one code page chosen for the whole archive.
  // A NUL ends the name; other controls (below 0x20) are "_". An entry
  // without a name takes the archive's own, without its extension.
  EntryName name;
  std::uint64_t packed_size = 0;
  std::uint64_t plain_size = 0;
  std::uint64_t local_offset = 0; // absolute file position of the local header
  // Absolute position of the next local header, or of the central directory:
  // this entry's header and data must end there.
  std::uint64_t span_limit = 0;
  std::uint32_t crc = 0;
  std::uint32_t external_attributes = 0;
  std::int32_t unix_mtime = 0;      // seconds since 1970, UTC, as the field stores them
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint8_t made_by_system = 0;  // high byte of "version made by" (3: Unix)
  bool has_unix_mtime = false;      // the extended timestamp field gave a modification time
  // False in an archive made on Unix (or elsewhere, but not on Windows or
  // DOS) whose names use "/": there "\\" is a character of the name.
  bool backslash_separates = true;

  // The header's own bytes when they differ from name, else empty.
  std::string_view header_name() const { return name.header(); }
};

struct CentralDirectory {
  // File position that the archive's own offsets count from: non-zero when a
  // stub was prepended without adjusting the offsets.
  std::uint64_t base_offset = 0;
  // Bytes before the first local header (a self-extractor's stub), absolute.
  std::uint64_t stub_length = 0;
  // Where the central directory lies (absolute) and the archive's comment:
  // what an add needs to rewrite them.
  std::uint64_t central_start = 0;
  std::uint64_t central_size = 0;
  std::uint64_t comment_offset = 0;
  std::uint16_t comment_size = 0;
  // Files the archive is split over, its parts read as one (1: not split).
  std::uint32_t parts = 1;
  // Rebuilt from the local headers, the central directory being unreadable:
  // `lost` entries were seen (or counted by a surviving end record) but could
  // not be recovered, and are not in `entries`.
  bool recovered = false;
  std::uint64_t lost = 0;
  // Recovered, and the walk stopped short of the central directory with no
  // end record to count the entries: more than `lost` may be missing.
  bool end_missing = false;
  std::vector<CentralEntry> entries;  // central directory order
  NameStore names;                    // what the entries' names point into; moves with them
  // Each entry's number among the central directory's records, where
  // repeated records were dropped (empty: entry k is record k).
  std::vector<std::uint32_t> record_numbers;

  std::uint64_t RecordOf(std::size_t entry) const {
    return record_numbers.empty() ? entry : record_numbers[entry];
  }
};

// What to do with an archive split over several files: read its parts,
// found beside the last one (`file`) by name, as one; or refuse it.
enum class SplitArchives { kJoin, kRefuse };

// Throws common::Failure (kNotAnArchive, kDamagedArchive) when the file is
// missing, not a ZIP, truncated, inconsistent, or has overlapping entries,
// when a part of a split archive is missing, or (kRefuse) when it is split.
// Descriptions name no path: callers add the one the user knows.
CentralDirectory ReadCentralDirectory(const std::filesystem::path& file,
                                      SplitArchives split = SplitArchives::kJoin);

}  // namespace engine
