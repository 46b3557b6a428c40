#pragma once
// The libzip source for one file being added. It reads the file only when the
// archive is written, and refuses to store a file that changed since the item
// was expanded (size, time or identity), so nothing is stored cut short.

#include <sys/stat.h>
#include <zip.h>

#include <optional>

#include "common/failure.h"
#include "engine/item_spec.h"
#include "engine/progress.h"

namespace engine {

// The first failure a source met while the archive was being written; libzip
// only keeps a code, this keeps the file's name.
struct FirstFailure {
  std::optional<common::Failure> failure;
  void Record(common::Failure f) {
    if (!failure) failure = std::move(f);
  }
};

// Whether two looks at a file saw the same file, unchanged: identity, size and time.
bool SameVersion(const struct stat& a, const struct stat& b);

// A source owned by `archive` once zip_file_add accepts it (free it otherwise).
// `failures` and `progress` (told of each read; may be null) must outlive the archive handle.
zip_source_t* CreateAddedFileSource(zip_t* archive, const ItemFile& file, FirstFailure* failures,
                                    ProgressCounter* progress = nullptr);

}  // namespace engine
