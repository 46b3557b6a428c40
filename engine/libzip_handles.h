#pragma once
// RAII owners for libzip objects, and the one place where libzip's errors
// become common::Failure. An archive handle that is dropped is discarded, never
// committed: commit explicitly with CommitArchive once every step succeeded.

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
struct SourceFreer {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

using ArchiveHandle = std::unique_ptr<zip_t, ArchiveDiscarder>;
using EntryHandle = std::unique_ptr<zip_file_t, EntryCloser>;
using SourceHandle = std::unique_ptr<zip_source_t, SourceFreer>;

// A failure numbered `number` whose description is `context` and libzip's
// text for `error`. Calls zip_error_fini on `error`.
common::Failure FailureFromZipError(zip_error_t* error, int number, const std::string& context);

// The same for the error held by an archive (not finalised: libzip owns it).
common::Failure FailureFromArchive(zip_t* archive, int number, const std::string& context);

// zip_close, then release the handle; throws when the commit fails, in which
// case the archive has been discarded and nothing was replaced.
void CommitArchive(ArchiveHandle archive, const std::string& context);

}  // namespace engine
