#pragma once
// The bytes of an archive as one range: a single file, or the parts of a
// split archive one after another, so a read that starts in one part and
// ends in the next is one read to its caller. Reads are positioned and keep
// no state, so worker threads share one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/io/unique_fd.h"

namespace engine {

class MultiPartFile {
 public:
  MultiPartFile() = default;
  // The one file of an archive that is not split.
  explicit MultiPartFile(UniqueFd fd) { Append(std::move(fd), 0); }
  MultiPartFile(MultiPartFile&&) = default;
  MultiPartFile& operator=(MultiPartFile&&) = default;

  // Adds a part of `size` bytes after those there. The last part's size only
  // counts toward size(): reads run on to its end, whatever it is by then.
  void Append(UniqueFd fd, std::uint64_t size);

  std::size_t parts() const { return parts_.size(); }
  // Where part `part` starts in the range.
  std::uint64_t PartStart(std::size_t part) const { return parts_[part].start; }
  std::uint64_t size() const { return parts_.empty() ? 0 : parts_.back().start + parts_.back().size; }

  // Up to `count` bytes at `offset`; fewer only at the end of the last part
  // (or of a part that shrank since). -1 on a read error, errno telling why.
  std::int64_t ReadFullyAt(void* into, std::size_t count, std::uint64_t offset) const;
  // The same, but a read error throws common::FailureFromErrno(errno,
  // "Cannot read", "the archive").
  std::uint64_t ReadAt(void* into, std::uint64_t count, std::uint64_t offset) const;

 private:
  struct Part {
    UniqueFd fd;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
  };
  std::vector<Part> parts_;
};

}  // namespace engine
