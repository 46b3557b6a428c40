#include "engine/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "common/failure.h"
#include "engine/file_io.h"

namespace engine {

mode_t CurrentUmask() {
  static const mode_t mask = [] {
    mode_t mask = umask(022);
    umask(mask);
    return mask;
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

PartialFile::PartialFile(int dir_fd, const std::string& leaf, const std::string& shown, mode_t mode)
    : dir_fd_(dir_fd), shown_(shown), created_mode_(mode & ~CurrentUmask()) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name_ = TemporaryName(leaf);
    if (Create(mode)) return;
    if (errno != EEXIST) throw common::FailureFromErrno(errno, "Cannot create", shown_);
  }
  throw common::FailureFromErrno(EEXIST, "Cannot create", shown_);
}

PartialFile::PartialFile(InPlace, int dir_fd, const std::string& leaf, const std::string& shown, mode_t mode)
    : dir_fd_(dir_fd), shown_(shown), created_mode_(mode & ~CurrentUmask()), name_(leaf), in_place_(true) {
  if (!Create(mode) && errno != EEXIST) throw common::FailureFromErrno(errno, "Cannot create", shown_);
}

PartialFile::~PartialFile() {
  if (made_ && !committed_) {
    fd_ = UniqueFd();
    unlinkat(dir_fd_, name_.c_str(), 0);
  }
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
  if (!fd_.Close()) throw common::FailureFromErrno(errno, "Cannot write", shown_);
}

void PartialFile::RenameTo(const std::string& leaf) {
  if (in_place_) {
    committed_ = true;
    return;
  }
  if (renameat(dir_fd_, name_.c_str(), dir_fd_, leaf.c_str()) != 0) {
    // A directory of that name: rename never replaces one with a file.
    throw common::FailureFromErrno(errno, errno == EISDIR ? "Cannot replace" : "Cannot create", shown_);
  }
  committed_ = true;
}

bool PartialFile::Create(mode_t mode) {
  int fd = openat(dir_fd_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  fd_ = UniqueFd(fd);
  made_ = true;
  return true;
}

}  // namespace engine
