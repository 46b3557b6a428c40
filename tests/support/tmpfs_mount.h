#pragma once
// A tmpfs mounted on a directory for one test and unmounted at its end. Only
// a process allowed to mount (root in CI) can; Mounted() says whether it did.

#include <filesystem>
#include <string>

namespace testing_support {

class TmpfsMount {
 public:
  explicit TmpfsMount(const std::filesystem::path& where, bool read_only = false);
  ~TmpfsMount() { Unmount(); }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  // Why it could not mount, for a test's skip message.
  const std::string& Refusal() const { return refusal_; }
  void Unmount();

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string refusal_;
};

}  // namespace testing_support
