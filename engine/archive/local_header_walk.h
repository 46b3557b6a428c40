#pragma once
// Recovery of an archive whose end record or central directory is missing,
// cut short or zeroed: the index rebuilt by walking the local headers from
// the start, or from a self-extractor's stub. Entries cut short, or whose
// size or data cannot be confirmed, are counted as lost, never listed.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "engine/archive/central_directory.h"
#include "engine/io/multi_part_file.h"

namespace engine {

enum class DataCheck {
  kSound,    // decodes to the entry's size and CRC
  kWrong,    // does not
  kUnknown,  // cannot be told here (encrypted, or no decoder): the extraction checks it
};

// Whether the data at the absolute `data_start`, `entry.packed_size` bytes
// long, decodes to `entry.plain_size` bytes with `entry.crc`. The archive
// wing cannot decode; the wing that can passes this down.
using EntryDataCheck =
    std::function<DataCheck(const MultiPartFile& archive, std::uint64_t data_start, const CentralEntry& entry)>;

// The index rebuilt from the local headers, with `recovered` set. An entry
// whose sizes follow its data (flag bit 3) ends where a data descriptor
// agrees with the distance from its data's start and `check` does not call
// its data wrong. Throws common::Failure(kNotAnArchive) when the file cannot
// be read, holds no local header, or belongs to an archive split over disks.
CentralDirectory WalkLocalHeaders(const std::filesystem::path& file, const EntryDataCheck& check);

}  // namespace engine
