#include "engine/io/unnamed_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace engine {

namespace {

// An unnamed file is named through its descriptor (AT_EMPTY_PATH, which needs
// a privilege most processes lack) or else through its link in /proc. Without
// /proc it could not be named at all.
bool UnnamedFilesLinkable() {
  static const bool linkable = access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

// Set once AT_EMPTY_PATH was refused, so it is not asked for again.
std::atomic<bool> link_through_proc{false};

bool LinkAs(int fd, int dir_fd, const std::string& name) {
  if (!link_through_proc.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
  }
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int result = linkat(AT_FDCWD, path, dir_fd, name.c_str(), AT_SYMLINK_FOLLOW);
  if (result == 0 || errno != ENOENT) link_through_proc.store(true, std::memory_order_relaxed);
  return result == 0;
}

}  // namespace

std::string TemporaryName(const std::string& leaf) {
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // From the kernel, so the extraction's and the add's workers, which both
  // name files at once, share no generator; a generator of this thread's own
  // stands in where getrandom is refused.
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  }
  // Stay inside the 255-byte name limit whatever the leaf's length.
  std::string name = ".";
  name.append(leaf, 0, 200);
  name += ".tarvo-partial-";
  for (unsigned char byte : bytes) name += kDigits[byte % (sizeof kDigits - 1)];
  return name;
}

UniqueFd OpenUnnamed(int dir_fd, int flags, mode_t mode) {
  if (!UnnamedFilesLinkable()) {
    errno = EOPNOTSUPP;
    return UniqueFd();
  }
  return UniqueFd(openat(dir_fd, ".", O_TMPFILE | O_CLOEXEC | flags, mode));
}

bool LinkUnnamed(int fd, int dir_fd, const std::string& name, bool replace, std::string& staged) {
  staged.clear();
  if (LinkAs(fd, dir_fd, name)) return true;
  if (errno != EEXIST || !replace) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TemporaryName(name);
    if (LinkAs(fd, dir_fd, candidate)) {
      staged = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool RenameInDirectory(int dir_fd, const std::string& from, const std::string& to, bool replace) {
  if (replace) return renameat(dir_fd, from.c_str(), dir_fd, to.c_str()) == 0;
  if (renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without it: a second link, which never replaces either, and the old name goes.
  if (linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) != 0) return false;
  unlinkat(dir_fd, from.c_str(), 0);
  return true;
}

}  // namespace engine
