// Adds that fail midway (disk full, unreadable source, a source changing under
// the add, the process killed) must report a failure and leave the existing
// archive byte for byte as it was, still sound, with no temporary file behind,
// not even after a kill.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/failure.h"
#include "tests/engine/faults/fault_support.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"

namespace {

namespace fs = std::filesystem;
using fault_testing::Add;
using fault_testing::RunInChild;
using testing_support::WriteFile;

class AddFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(C("old/one.txt"), "one\n");
    WriteFile(C("old/two.txt"), std::string(5000, 't'));
    auto made = testing_support::Run("zip -q -X z.zip old/one.txt old/two.txt", drives_.Root('C'));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    original_ = fault_testing::Sha256(C("z.zip"));
  }
  fs::path C(const std::string& rest) const { return drives_.Root('C') / rest; }

  void ExpectArchiveIntact(const std::string& why) {
    EXPECT_EQ(fault_testing::Sha256(C("z.zip")), original_) << why;
    std::string said;
    EXPECT_TRUE(fault_testing::UnzipTestPasses(C("z.zip"), &said)) << why << ": " << said;
    EXPECT_EQ(fault_testing::Leftovers(drives_.Root('C')), std::vector<std::string>{}) << why;
  }

  testing_support::TempDrives drives_;
  std::string original_;
};

TEST_F(AddFaults, DiskFullAtEveryStageOfTheRewrite) {
  WriteFile(C("data/big.bin"), fault_testing::MixedBytes(600 * 1024, 1));
  WriteFile(C("data/small.txt"), "small\n");
  // The size the rewritten archive would have, from the same add on a copy.
  fs::copy_file(C("z.zip"), C("z-copy.zip"));
  Add("C:\\z-copy.zip", "C:\\data\\*.*");
  auto full = fs::file_size(C("z-copy.zip"));
  fs::remove(C("z-copy.zip"));

  // Out of room in the first entry's data, in the middle, in the central
  // directory, and on the very last byte.
  for (std::uint64_t limit : {std::uint64_t{2048}, full / 2, full - 120, full - 1}) {
    auto outcome = RunInChild([limit] { fault_testing::LimitFileSize(limit); },
                              [] { Add("C:\\z.zip", "C:\\data\\*.*"); });
    std::string why = "limit " + std::to_string(limit) + " of " + std::to_string(full);
    EXPECT_EQ(outcome.number, common::kDiskFull) << why << ": " << outcome.description;
    EXPECT_NE(outcome.description.find("C:\\z.zip"), std::string::npos) << why << ": " << outcome.description;
    ExpectArchiveIntact(why);
  }
}

TEST_F(AddFaults, UnreadableSourceAmongReadableOnes) {
  WriteFile(C("data/a.txt"), "readable\n");
  WriteFile(C("data/secret.txt"), "secret\n");
  fs::permissions(C("data/secret.txt"), fs::perms::none);
  // Root reads any file whatever its mode; the child gives that power up.
  auto outcome = RunInChild(
      [] {
        if (geteuid() == 0) fault_testing::DropFileModeOverride();
      },
      [] { Add("C:\\z.zip", "C:\\data\\*.*"); });
  ASSERT_NE(outcome.number, -2) << "cannot drop root's file powers here: " << outcome.description;
  EXPECT_EQ(outcome.number, common::kPermissionDenied) << outcome.description;
  EXPECT_NE(outcome.description.find("C:\\data\\secret.txt"), std::string::npos) << outcome.description;
  ExpectArchiveIntact("unreadable source");
}

// True once this process has `path` open: the add has listed the item and
// begun reading the file.
bool IsOpenHere(const fs::path& path) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    if (fs::read_symlink(fd.path(), ec) == path) return true;
  }
  return false;
}

TEST_F(AddFaults, SourceThatGrowsOrShrinksWhileItIsRead) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd to see when the add opens the file";
  const fs::path source = fs::canonical(drives_.Root('C')) / "data" / "moving.bin";
  for (bool grows : {true, false}) {
    std::string why = grows ? "grows" : "shrinks";
    WriteFile(source, fault_testing::MixedBytes(24 * 1024 * 1024, 2));
    std::atomic<bool> done{false};
    std::atomic<bool> changed{false};
    // Once the add has the file open, it changes size under it: after the
    // item was listed, before (or while) its bytes are stored.
    std::thread mover([&] {
      while (!done && !IsOpenHere(source)) std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (done) return;
      if (grows) {
        int fd = open(source.c_str(), O_WRONLY | O_APPEND);
        std::string more(1024 * 1024, 'g');
        changed = fd >= 0 && write(fd, more.data(), more.size()) == static_cast<ssize_t>(more.size());
        close(fd);
      } else {
        changed = truncate(source.c_str(), 12 * 1024 * 1024) == 0;
      }
    });
    int number = 0;
    std::string description;
    try {
      Add("C:\\z.zip", "C:\\data\\moving.bin");
    } catch (const common::Failure& failure) {
      number = failure.number();
      description = failure.description();
    }
    done = true;
    mover.join();
    ASSERT_TRUE(changed) << why << ": the file was never changed";
    EXPECT_EQ(number, common::kPathFileAccessError) << why << ": " << description;
    EXPECT_NE(description.find("changed"), std::string::npos) << why << ": " << description;
    ExpectArchiveIntact(why);
  }
}

// Killed at many points of an add, whether it is deflating a large file or
// copying a large archive: the archive is the old one or the new one, whole,
// and the directory holds nothing else.
TEST_F(AddFaults, KillAnywhereLeavesNothingBehind) {
  WriteFile(C("data/large.bin"), fault_testing::MixedBytes(50 * 1024 * 1024, 3));
  WriteFile(C("small/one.txt"), "one small file\n");
  // A large archive, stored, so the add spends its time copying it.
  fs::copy_file(C("z.zip"), C("big.zip"));
  auto made = testing_support::Run("zip -q -0 big.zip data/large.bin", drives_.Root('C'));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const struct {
    const char* what;
    const char* archive;
    const char* item;
  } cases[] = {
      {"a large file into a small archive", "z.zip", "C:\\data\\large.bin"},
      {"a small file into a large archive", "big.zip", "C:\\small\\one.txt"},
  };
  for (const auto& c : cases) {
    const std::string windows = std::string("C:\\") + c.archive;
    const std::string original_bytes = testing_support::ReadFile(C(c.archive));
    const std::string original = fault_testing::Sha256(C(c.archive));
    std::set<std::string> listing;
    for (const auto& item : fs::directory_iterator(drives_.Root('C'))) listing.insert(item.path().filename());
    auto run_add = [&] {
      pid_t child = fork();
      if (child == 0) {
        try {
          Add(windows, c.item);
        } catch (...) {
          _exit(1);
        }
        _exit(0);
      }
      return child;
    };

    // How long a whole add takes here, so the kills land inside it.
    auto start = std::chrono::steady_clock::now();
    pid_t child = run_add();
    int status = 0;
    waitpid(child, &status, 0);
    auto whole = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": the uninterrupted add failed";
    const std::string added = fault_testing::Sha256(C(c.archive));

    int intact = 0;
    for (double fraction : {0.02, 0.15, 0.3, 0.5, 0.7, 0.9, 1.05}) {
      WriteFile(C(c.archive), original_bytes);
      child = run_add();
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(whole * fraction));
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      std::string why = std::string(c.what) + ", killed at " + std::to_string(fraction) + " of the add";
      std::string now = fault_testing::Sha256(C(c.archive));
      // Either the old archive untouched, or (killed after the switch) the new one whole.
      if (now == original) {
        ++intact;
      } else {
        EXPECT_EQ(now, added) << why;
      }
      std::string said;
      EXPECT_TRUE(fault_testing::UnzipTestPasses(C(c.archive), &said)) << why << ": " << said;
      std::set<std::string> after;
      for (const auto& item : fs::directory_iterator(drives_.Root('C'))) after.insert(item.path().filename());
      EXPECT_EQ(after, listing) << why;
      EXPECT_EQ(fault_testing::Leftovers(drives_.Root('C')), std::vector<std::string>{}) << why;
    }
    EXPECT_GT(intact, 0) << c.what << ": no kill landed before the archive was replaced";
    WriteFile(C(c.archive), original_bytes);
  }
}

}  // namespace
