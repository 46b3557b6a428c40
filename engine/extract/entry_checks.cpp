#include "engine/extract/entry_checks.h"

#include <cerrno>

#include "common/failure.h"
#include "engine/archive/entry_path.h"

namespace engine {

std::uint64_t ReadArchiveAt(const MultiPartFile& archive, unsigned char* into, std::uint64_t count,
                            std::uint64_t offset) {
  return archive.ReadAt(into, count, offset);
}

void CutShort(const CentralEntry& entry) {
  throw common::Failure(common::kDamagedArchive,
                        "The archive is damaged: the data of " + QuotedName(entry.name) + " is cut short.");
}

void BadData(const CentralEntry& entry, const std::string& why) {
  throw common::Failure(common::kBadEntryData, "The entry " + QuotedName(entry.name) + " is damaged: " + why + ".");
}

void CheckStoredSize(const CentralEntry& entry) {
  if (entry.packed_size > entry.plain_size) BadData(entry, "it holds more data than its size");
  if (entry.packed_size < entry.plain_size) BadData(entry, "it holds less data than its size");
}

void CheckInflated(const CentralEntry& entry, WholeInflater::Result result) {
  if (result == WholeInflater::Result::kMore) BadData(entry, "it holds more data than its size");
  if (result == WholeInflater::Result::kInvalid) BadData(entry, "its compressed data is invalid");
  if (result == WholeInflater::Result::kLess) BadData(entry, "it holds less data than its size");
}

}  // namespace engine
