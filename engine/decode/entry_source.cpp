/*
 * Two ByteSources feed the decoders: ArchiveSpanSource reads a fixed span of a multi-part archive
 * at increasing offsets, and MemorySource hands out bytes already in memory. ReadExactly loops
 * over any source until the asked size is read.
 */
#include "engine/decode/entry_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/failure.h"
#include "engine/archive/entry_path.h"

namespace engine {

ArchiveSpanSource::ArchiveSpanSource(const MultiPartFile& archive, std::uint64_t offset, std::uint64_t size,
                                     std::string entry_name)
    : archive_(archive), at_(offset), left_(size), entry_name_(std::move(entry_name)) {}

std::size_t ArchiveSpanSource::Read(std::uint8_t* data, std::size_t max) {
  // Never reads past the span; returns 0 once the span is used up.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(max, left_));
  if (want == 0) return 0;
  const std::int64_t got = archive_.ReadFullyAt(data, want, at_);
  if (got < 0) throw common::FailureFromErrno(errno, "Cannot read", "the archive");
  // A short read inside the span means the archive file ends before the entry's data does.
  if (static_cast<std::size_t>(got) < want) {
    throw common::Failure(common::kDamagedArchive,
                          "The archive is damaged: the data of " + QuotedName(entry_name_) + " is cut short.");
  }
  at_ += want;
  left_ -= want;
  return want;
}

std::size_t MemorySource::Read(std::uint8_t* data, std::size_t max) {
  const std::size_t n = std::min(max, left_);
  if (n > 0) std::memcpy(data, data_, n);
  data_ += n;
  left_ -= n;
  return n;
}

void ReadExactly(ByteSource& source, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const std::size_t n = source.Read(data, size);
    // A read of 0 is taken as the source's end.
    if (n == 0) throw DecodeError("its data is cut short");
    data += n;
    size -= n;
  }
}

}  // namespace engine
