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
  // A split archive's: the number of the disk holding the end record (the
  // last; 0 when not split) and of the one the central directory starts on,
  // which `cd_offset` counts from. The positions above are in the last disk.
  std::uint32_t last_disk = 0;
  std::uint32_t cd_disk = 0;
};

// Throws common::Failure (kNotAnArchive, kDamagedArchive) when there is no
// end record, its ZIP64 record is missing, or its disk numbers disagree.
EndRecord FindEnd(const ReadOnlyFile& file);

}  // namespace engine
