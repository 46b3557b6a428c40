#include "engine/io/multi_part_file.h"

#include <algorithm>
#include <cerrno>

#include "common/failure.h"
#include "engine/io/file_io.h"

namespace engine {

void MultiPartFile::Append(UniqueFd fd, std::uint64_t size) {
  const std::uint64_t start = this->size();
  parts_.push_back(Part{std::move(fd), start, size});
}

std::int64_t MultiPartFile::ReadFullyAt(void* into, std::size_t count, std::uint64_t offset) const {
  if (parts_.size() == 1) return engine::ReadFullyAt(parts_[0].fd.get(), into, count, offset);
  auto* bytes = static_cast<unsigned char*>(into);
  // The part holding `offset`: the last one starting at or before it.
  auto part = std::upper_bound(parts_.begin(), parts_.end(), offset,
                               [](std::uint64_t at, const Part& p) { return at < p.start; });
  if (part == parts_.begin()) return 0;
  --part;
  std::size_t done = 0;
  while (done < count) {
    const std::uint64_t at = offset + done;
    const bool last = part + 1 == parts_.end();
    std::size_t want = count - done;
    if (!last) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, part->start + part->size - at));
    const std::int64_t got = engine::ReadFullyAt(part->fd.get(), bytes + done, want, at - part->start);
    if (got < 0) return -1;
    done += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < want || last) break;
    ++part;
  }
  return static_cast<std::int64_t>(done);
}

std::uint64_t MultiPartFile::ReadAt(void* into, std::uint64_t count, std::uint64_t offset) const {
  const std::int64_t got = ReadFullyAt(into, count, offset);
  if (got < 0) throw common::FailureFromErrno(errno, "Cannot read", "the archive");
  return static_cast<std::uint64_t>(got);
}

}  // namespace engine
