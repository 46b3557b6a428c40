#include "engine/extract/entry_checks.h"

#include <cerrno>

#include "common/failure.h"
#include "engine/archive/entry_path.h"
#include "engine/io/file_io.h"

namespace engine {

std::uint64_t ReadArchiveAt(int fd, unsigned char* into, std::uint64_t count, std::uint64_t offset) {
  std::int64_t got = ReadFullyAt(fd, into, count, offset);
  if (got < 0) throw common::FailureFromErrno(errno, "Cannot read", "the archive");
  return static_cast<std::uint64_t>(got);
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
