#pragma once
// RAII owners for the libzip objects the reading side uses, and the one place
// where libzip's errors become common::Failure. The engine writes archives
// itself; a libzip archive handle is only ever read and then discarded.

#include <zip.h>

#include <memory>
#include <string>

#include "common/failure.h"

namespace engine {

struct ArchiveDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

using ArchiveHandle = std::unique_ptr<zip_t, ArchiveDiscarder>;
using EntryHandle = std::unique_ptr<zip_file_t, EntryCloser>;

// A failure numbered `number` whose description is `context` and libzip's
// text for `error`. Calls zip_error_fini on `error`.
common::Failure FailureFromZipError(zip_error_t* error, int number, const std::string& context);

// The same for the error held by an archive (not finalised: libzip owns it).
common::Failure FailureFromArchive(zip_t* archive, int number, const std::string& context);

}  // namespace engine
