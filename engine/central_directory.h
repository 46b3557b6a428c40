#pragma once
// The engine's own index of an archive's central directory, read with one read.
// It serves the listing, finds a self-extractor's stub and rejects archives
// whose entries overlap. It reads untrusted input: every field is checked.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace engine {

struct CentralEntry {
  std::string name;               // UTF-8; the Unicode path field wins over the header
  std::string header_name;        // the header's own bytes when they differ from name, else empty
  std::uint64_t packed_size = 0;
  std::uint64_t plain_size = 0;
  std::uint64_t local_offset = 0; // absolute file position of the local header
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t external_attributes = 0;
  std::uint8_t made_by_system = 0;  // high byte of "version made by" (3: Unix)
  bool has_unix_mtime = false;      // the extended timestamp field gave a modification time
  std::int64_t unix_mtime = 0;      // seconds since 1970, UTC
  // Absolute position of the next local header, or of the central directory:
  // this entry's header and data must end there.
  std::uint64_t span_limit = 0;
};

struct CentralDirectory {
  // File position that the archive's own offsets count from: non-zero when a
  // stub was prepended without adjusting the offsets.
  std::uint64_t base_offset = 0;
  // Bytes before the first local header (a self-extractor's stub), absolute.
  std::uint64_t stub_length = 0;
  std::vector<CentralEntry> entries;  // central directory order
};

// Throws common::Failure (kNotAnArchive, kDamagedArchive) when the file is
// missing, not a ZIP, truncated, inconsistent, or has overlapping entries.
// Descriptions name no path: callers add the one the user knows.
CentralDirectory ReadCentralDirectory(const std::filesystem::path& file);

}  // namespace engine
