#include "engine/extract/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "common/failure.h"
#include "engine/io/file_io.h"

namespace engine {

namespace {

// An unnamed file is named through its descriptor (AT_EMPTY_PATH, which needs
// a privilege most processes lack) or else through its link in /proc. Without
// /proc it could not be named at all, so files are then named from the start.
bool UnnamedFilesLinkable() {
  static const bool linkable = access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

// Set once AT_EMPTY_PATH was refused, so it is not asked for again.
std::atomic<bool> link_through_proc{false};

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

std::string TemporaryName(const std::string& leaf) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Stay inside the 255-byte name limit whatever the leaf's length.
  std::string name = ".";
  name.append(leaf, 0, 200);
  name += ".tarvo-partial-";
  for (int i = 0; i < 6; ++i) name += kDigits[random() % (sizeof kDigits - 1)];
  return name;
}

PartialFile::PartialFile(int dir_fd, const std::string& leaf, const std::string& shown, mode_t mode, bool checked)
    : dir_fd_(dir_fd), shown_(shown), created_mode_(mode & ~CurrentUmask()) {
  if (UnnamedFilesLinkable()) {
    int fd = openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_ = UniqueFd(fd);
      kind_ = Kind::kUnnamed;
      return;
    }
    if (!RefusesUnnamedFiles(errno)) throw common::FailureFromErrno(errno, "Cannot create", shown_);
  }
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
  fd_.reset();
  if (!name_.empty()) unlinkat(dir_fd_, name_.c_str(), 0);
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
    if (Link(leaf)) {
      name_ = leaf;
      Close();
      committed_ = true;
      return;
    }
    if (errno != EEXIST) throw common::FailureFromErrno(errno, "Cannot create", shown_);
    if (!replace) {
      // Something took the name meanwhile; it stays, and this file goes.
      committed_ = true;
      return;
    }
    // Named only now that it is complete, and for as long as the rename takes.
    for (int attempt = 0;; ++attempt) {
      std::string name = TemporaryName(leaf);
      if (Link(name)) {
        name_ = std::move(name);
        break;
      }
      if (errno != EEXIST || attempt == 99) throw common::FailureFromErrno(errno, "Cannot create", shown_);
    }
  }
  Close();
  if (kind_ != Kind::kInPlace && renameat(dir_fd_, name_.c_str(), dir_fd_, leaf.c_str()) != 0) {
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

bool PartialFile::Link(const std::string& name) {
  if (!link_through_proc.load(std::memory_order_relaxed)) {
    if (linkat(fd_.get(), "", dir_fd_, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
  }
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_.get());
  int result = linkat(AT_FDCWD, path, dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW);
  if (result == 0 || errno != ENOENT) link_through_proc.store(true, std::memory_order_relaxed);
  return result == 0;
}

void PartialFile::Close() {
  // Some file systems report a failed write only at close; the file named
  // already then goes again, in the destructor.
  if (!fd_.Close()) throw common::FailureFromErrno(errno, "Cannot write", shown_);
}

}  // namespace engine
