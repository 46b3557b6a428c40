#pragma once
// The checks every extraction path makes of an entry's data, and the failures
// they throw, worded alike whichever path found the fault.

#include <cstdint>
#include <string>


#include "engine/archive/central_directory.h"
#include "engine/decode/inflate_decoder.h"
#include "engine/io/multi_part_file.h"

namespace engine {

// Up to `count` bytes at `offset`; fewer only at the end of the file.
// Throws an errno failure naming the archive.
std::uint64_t ReadArchiveAt(const MultiPartFile& archive, unsigned char* into, std::uint64_t count,
                            std::uint64_t offset);

// kDamagedArchive: the entry's data runs past the end of the archive.
[[noreturn]] void CutShort(const CentralEntry& entry);

// kBadEntryData, with `why` after the entry's name.
[[noreturn]] void BadData(const CentralEntry& entry, const std::string& why);

// A stored entry holds exactly its declared size.
void CheckStoredSize(const CentralEntry& entry);

// Exactly the declared size came out, or the entry is damaged.
void CheckInflated(const CentralEntry& entry, WholeInflater::Result result);

}  // namespace engine
