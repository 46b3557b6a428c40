// Adds that fail midway (disk full, unreadable source, a source changing under
// the add, the process killed) must report a failure and leave the existing
// archive byte for byte as it was, still sound, with no temporary file behind
// (but for a kill, which may leave one whose name says what it is).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <regex>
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

TEST_F(AddFaults, KillDuringALargeAdd) {
  WriteFile(C("data/large.bin"), fault_testing::MixedBytes(50 * 1024 * 1024, 3));
  const std::string original_bytes = testing_support::ReadFile(C("z.zip"));
  auto restore = [&] {
    WriteFile(C("z.zip"), original_bytes);
    for (const auto& left : fault_testing::Leftovers(drives_.Root('C'))) fs::remove(left);
  };
  auto run_add = [] {
    pid_t child = fork();
    if (child == 0) {
      try {
        Add("C:\\z.zip", "C:\\data\\large.bin");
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
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the uninterrupted add failed";
  const std::string added = fault_testing::Sha256(C("z.zip"));

  const std::regex temp_name(R"(\.z\.zip\.tarvo-partial-[A-Za-z0-9]{6})");
  std::mt19937 random(20240613);
  std::uniform_real_distribution<double> when(0.02, 1.05);
  int intact = 0;
  for (int round = 0; round < 5; ++round) {
    restore();
    double fraction = when(random);
    child = run_add();
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(whole * fraction));
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    std::string why = "killed at " + std::to_string(fraction) + " of the add";
    std::string now = fault_testing::Sha256(C("z.zip"));
    // Either the old archive untouched, or (killed after the switch) the new one whole.
    if (now == original_) {
      ++intact;
    } else {
      EXPECT_EQ(now, added) << why;
    }
    std::string said;
    EXPECT_TRUE(fault_testing::UnzipTestPasses(C("z.zip"), &said)) << why << ": " << said;
    for (const auto& left : fault_testing::Leftovers(drives_.Root('C'))) {
      EXPECT_TRUE(std::regex_match(fs::path(left).filename().string(), temp_name)) << why << ": " << left;
      EXPECT_EQ(fs::path(left).parent_path(), drives_.Root('C')) << why << ": " << left;
    }
  }
  EXPECT_GT(intact, 0) << "no kill landed before the archive was replaced";
  restore();
}

}  // namespace
