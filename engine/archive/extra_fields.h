#pragma once
// The extra fields the index reads, in central records and local headers alike.

#include <cstdint>
#include <string_view>

#include "engine/archive/central_directory.h"

namespace engine {

struct ParsedExtra {
  bool has_unicode_name = false;
  std::string_view unicode_name;  // in the header's bytes
  // A Unicode path field whose CRC is not that of the central name: some
  // writers take it over the local header's name, which may differ.
  std::string_view unmatched_name;
  std::uint32_t unmatched_crc = 0;
  std::uint32_t disk = 0;  // the ZIP64 field's disk number, when asked for
};

// Reads the ZIP64 sizes, offset and disk number the header defers to (in
// that order, as many as it needs), the Unicode path field and the extended timestamp into
// `entry`; a malformed tail is ignored. Without a ZIP64 field the header's
// own values stand (0xFFFFFFFF is then a size). Throws
// common::Failure(kDamagedArchive) when the ZIP64 field is too short.
ParsedExtra ParseExtra(const unsigned char* p, std::uint64_t size, std::string_view header_name, CentralEntry& entry,
                       bool need_plain, bool need_packed, bool need_offset, bool need_disk = false);

class ReadOnlyFile;

// Whether the local header at `offset` holds a name whose CRC is `crc`: where
// a Unicode path field was taken over that name rather than the central one.
bool LocalNameHasCrc(const ReadOnlyFile& file, std::uint64_t offset, std::uint32_t crc);

}  // namespace engine
