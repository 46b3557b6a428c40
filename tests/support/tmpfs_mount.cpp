#include "tests/support/tmpfs_mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

TmpfsMount::TmpfsMount(const std::filesystem::path& where, bool read_only) : where_(where) {
  std::filesystem::create_directories(where);
  if (::mount("tarvo-test", where.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, "size=1m") == 0) {
    mounted_ = true;
  } else {
    refusal_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
}

void TmpfsMount::Unmount() {
  if (mounted_ && ::umount2(where_.c_str(), MNT_DETACH) == 0) mounted_ = false;
}

}  // namespace testing_support
