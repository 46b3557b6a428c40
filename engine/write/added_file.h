#pragma once
// A file being read into the archive. It must be the very file the item's
// listing saw, unchanged (identity, size, time) from the first byte read to
// the last, so nothing is stored cut short or half old, half new.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "engine/write/item_file.h"
#include "engine/io/unique_fd.h"

namespace engine {

// Whether two looks at a file saw the same file, unchanged: identity, size and time.
bool SameVersion(const struct stat& a, const struct stat& b);

class AddedFile {
 public:
  // Opens `file` and checks it against its listing. `file` must outlive this.
  // Throws common::Failure naming the file when it cannot be read or changed.
  explicit AddedFile(const ItemFile& file);

  // Fills `data` with up to `size` of the next bytes; fewer only at the end.
  // Throws when the file turns out longer than listed.
  std::size_t Read(unsigned char* data, std::size_t size);
  // After the last Read: throws unless exactly the listed size was read and
  // the file is still the one listed.
  void Finish();

 private:
  [[noreturn]] void Changed() const;
  [[noreturn]] void ReadFailed(int error) const;

  const ItemFile& file_;
  UniqueFd fd_;
  std::uint64_t read_ = 0;
};

}  // namespace engine
