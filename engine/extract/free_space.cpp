#include "engine/extract/free_space.h"

#include <sys/statvfs.h>

#include <algorithm>

#include "common/failure.h"

namespace engine {

namespace {

// What the extraction may write before it asks the file system again how much room is left.
constexpr std::uint64_t kSpaceRecheckBytes = 256u << 20;
constexpr int kSpaceRecheckFiles = 4096;

}  // namespace

void FreeSpace::Check(int dir_fd, dev_t device, const CentralEntry& entry, const std::string& shown) {
  auto seen = std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.device == device; });
  bool known = seen != seen_.end();
  if (!known || entry.plain_size > seen->left || seen->written_since_check > kSpaceRecheckBytes ||
      seen->files_since_check >= kSpaceRecheckFiles) {
    struct statvfs info;
    if (fstatvfs(dir_fd, &info) != 0) {
      if (known) seen_.erase(seen);
      return;
    }
    if (!known) seen = seen_.insert(seen_.end(), Seen{device});
    seen->left = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    seen->written_since_check = 0;
    seen->files_since_check = 0;
    if (entry.plain_size > seen->left) {
      throw common::Failure(common::kNotEnoughSpace,
                            "There is not enough free space to extract " + shown + ": it needs " +
                                std::to_string(entry.plain_size) + " bytes and only " +
                                std::to_string(seen->left) + " are free.");
    }
  }
  seen->left -= entry.plain_size;
  seen->written_since_check += entry.plain_size;
  ++seen->files_since_check;
}

}  // namespace engine
