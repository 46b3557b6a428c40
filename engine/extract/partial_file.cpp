#include "engine/extract/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/failure.h"
#include "engine/io/file_io.h"
#include "engine/io/unnamed_file.h"

namespace engine {

namespace {

bool RefusesUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

// Read from /proc, not by setting it: setting it, even for a moment, would
// change the mode of files other threads create meanwhile.
mode_t CurrentUmask() {
  static const mode_t mask = [] {
    mode_t found = 022;  // the usual one, where /proc does not say
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          found = static_cast<mode_t>(value & 0777);
          break;
        }
      }
      std::fclose(status);
    }
    return found;
  }();
  return mask;
}

PartialFile::PartialFile(int dir_fd, const std::string& leaf, const std::string& shown, mode_t mode, bool checked,
                         LateClose* discards)
    : dir_fd_(dir_fd), shown_(shown), discards_(discards), created_mode_(mode & ~CurrentUmask()) {
  fd_ = OpenUnnamed(dir_fd_, O_WRONLY | O_CLOEXEC, mode);
  if (fd_) {
    kind_ = Kind::kUnnamed;
    return;
  }
  if (!RefusesUnnamedFiles(errno)) throw common::FailureFromErrno(errno, "Cannot create", shown_);
  if (checked) {
    if (CreateNamed(leaf, mode)) {
      kind_ = Kind::kInPlace;
      return;
    }
    if (errno != EEXIST) throw common::FailureFromErrno(errno, "Cannot create", shown_);
  }
  kind_ = Kind::kTemporary;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (CreateNamed(TemporaryName(leaf), mode)) return;
    if (errno != EEXIST) throw common::FailureFromErrno(errno, "Cannot create", shown_);
  }
  throw common::FailureFromErrno(EEXIST, "Cannot create", shown_);
}

PartialFile::~PartialFile() {
  if (committed_) return;
  if (!name_.empty()) unlinkat(dir_fd_, name_.c_str(), 0);
  if (discards_) discards_->Close(std::move(fd_));
}

void PartialFile::Write(const unsigned char* data, size_t size) {
  if (!WriteFully(fd_.get(), data, size)) throw common::FailureFromErrno(errno, "Cannot write", shown_);
}

void PartialFile::Finish(mode_t mode, bool has_time, std::time_t when) {
  if (mode != created_mode_ && fchmod(fd_.get(), mode) != 0) {
    throw common::FailureFromErrno(errno, "Cannot set the permissions of", shown_);
  }
  if (has_time) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    futimens(fd_.get(), times);  // a file without its date is still a good file
  }
}

void PartialFile::Commit(const std::string& leaf, bool replace) {
  if (kind_ == Kind::kUnnamed) {
    std::string staged;
    if (!LinkUnnamed(fd_.get(), dir_fd_, leaf, replace, staged)) {
      if (errno != EEXIST) throw common::FailureFromErrno(errno, "Cannot create", shown_);
      // Something took the name meanwhile; it stays, and this file goes.
      committed_ = true;
      return;
    }
    if (staged.empty()) {
      name_ = leaf;
      Close();
      committed_ = true;
      return;
    }
    // Named only now that it is complete, and for as long as the rename takes.
    name_ = std::move(staged);
  }
  Close();
  if (kind_ != Kind::kInPlace && !RenameInDirectory(dir_fd_, name_, leaf, replace)) {
    if (errno == EEXIST && !replace) return;  // taken meanwhile: it stays, and the destructor removes this file
    // A directory of that name: rename never replaces one with a file.
    throw common::FailureFromErrno(errno, errno == EISDIR ? "Cannot replace" : "Cannot create", shown_);
  }
  committed_ = true;
}

bool PartialFile::CreateNamed(const std::string& name, mode_t mode) {
  int fd = openat(dir_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  fd_ = UniqueFd(fd);
  name_ = name;
  return true;
}

void PartialFile::Close() {
  // Some file systems report a failed write only at close; the file named
  // already then goes again, in the destructor.
  if (!fd_.Close()) throw common::FailureFromErrno(errno, "Cannot write", shown_);
}

}  // namespace engine
