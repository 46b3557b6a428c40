#pragma once
// Finding the end of central directory record, and the ZIP64 end record
// its locator points at, at the archive's tail.

#include <cstdint>

#include "engine/archive/archive_file.h"

namespace engine {

struct EndRecord {
  std::uint64_t entries = 0;
  std::uint64_t cd_size = 0;
  std::uint64_t cd_offset = 0;  // as claimed
  std::uint64_t cd_end = 0;     // where the central directory actually ends
  std::uint64_t comment_offset = 0;
  std::uint16_t comment_size = 0;
};

// Throws common::Failure (kNotAnArchive, kDamagedArchive) when there is no
// end record, its ZIP64 record is missing, or the archive spans several disks.
EndRecord FindEnd(const ReadOnlyFile& file);

}  // namespace engine
