#include "engine/extract/kept_directories.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/failure.h"
#include "engine/archive/entry_path.h"

namespace engine {

namespace {

// More than an archive made round-robin over a dozen or so directories cycles through.
constexpr std::size_t kKeptDirectories = 32;

}  // namespace

void KeptDirectories::KeyFor(const std::vector<std::string>& parts) {
  key_.clear();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) key_ += '/';
    key_ += parts[i];
  }
}

bool KeptDirectories::Holds(int root_fd, const std::vector<std::string>& parts) {
  int dir_fd = root_fd;
  UniqueFd opened;
  KeyFor(parts);
  const auto kept = std::find_if(directories_.begin(), directories_.end(),
                                 [&](const KeptDirectory& candidate) { return candidate.parts == key_; });
  if (root_ == root_fd && kept != directories_.end()) {
    dir_fd = kept->fd.get();
  } else {
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      opened = UniqueFd(openat(dir_fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!opened) return false;
      dir_fd = opened.get();
    }
  }
  struct stat existing;
  return fstatat(dir_fd, parts.back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
}

const KeptDirectory& KeptDirectories::For(int root_fd, const std::string& shown_root,
                                          const std::vector<std::string>& parts) {
  if (root_ != root_fd) {
    directories_.clear();
    root_ = root_fd;
  }
  const std::size_t count = parts.size() - 1;
  KeyFor(parts);
  ++clock_;
  for (KeptDirectory& kept : directories_) {
    if (kept.parts == key_) {
      kept.used = clock_;
      return kept;
    }
  }
  UniqueFd opened = OpenDirectoryUnder(root_fd, parts, count, shown_root);
  struct stat info;
  if (fstat(opened.get(), &info) != 0) {
    throw common::FailureFromErrno(errno, "Cannot open the directory", ShownPath(shown_root, parts, count));
  }
  if (directories_.size() < kKeptDirectories) directories_.emplace_back();
  KeptDirectory& slot = *std::min_element(directories_.begin(), directories_.end(),
                                          [](const KeptDirectory& a, const KeptDirectory& b) { return a.used < b.used; });
  slot.parts = key_;
  slot.fd = std::move(opened);
  slot.device = info.st_dev;
  slot.used = clock_;
  return slot;
}

void KeptDirectories::Forget() {
  directories_.clear();
  root_ = -1;
}

}  // namespace engine
