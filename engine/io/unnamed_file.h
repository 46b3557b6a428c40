#pragma once
// Files made without a name (O_TMPFILE) and named only once they are whole,
// and the names they pass through on the way. Every call keeps errno from
// the call that failed.

#include <sys/types.h>

#include <string>

#include "engine/io/unique_fd.h"

namespace engine {

// ".<leaf>.tarvo-partial-XXXXXX", within the 255-byte name limit.
std::string TemporaryName(const std::string& leaf);

// An unnamed file in `dir_fd`, opened with `flags` (O_WRONLY or O_RDWR, and
// O_CLOEXEC). Invalid, with errno EOPNOTSUPP, where it could not be named
// later (no /proc) or the file system has none.
UniqueFd OpenUnnamed(int dir_fd, int flags, mode_t mode);

// Gives the unnamed file `fd` the name `name` in `dir_fd`: that name itself
// where it is free. Where it is taken and `replace`, a fresh temporary name
// instead, put in `staged`, for the caller to rename over `name` once the
// file is closed or flushed (a link never replaces anything). False on
// failure, with errno EEXIST where `name` is taken and not to be replaced.
bool LinkUnnamed(int fd, int dir_fd, const std::string& name, bool replace, std::string& staged);

// Renames `from` to `to` in `dir_fd`. Without `replace`, nothing under `to`
// is replaced, not even what appears while this runs: false with errno EEXIST.
// With it, a link under `to` is replaced itself, never what it points to.
bool RenameInDirectory(int dir_fd, const std::string& from, const std::string& to, bool replace);

}  // namespace engine
