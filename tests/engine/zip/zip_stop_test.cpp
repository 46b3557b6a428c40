// Stopping a running add from another thread: the archive stays byte for byte
// as it was, nothing is left beside it or open on it, and the failure says how
// far the add had got.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "common/failure.h"
#include "engine/zip_control.h"
#include "tests/engine/zip/zip_test_support.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int ThreadCount() {
  // ThreadSanitizer starts a thread of its own along with the program's first
  // and keeps it: one started here first puts it in the count before a run.
  std::thread([] {}).join();
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

bool OpenOn(const fs::path& file) {
  const std::string target = fs::canonical(file).string();
  for (const auto& link : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(link.path(), ec).string() == target) return true;
  }
  return false;
}

// Whether any descriptor is open on a file under `dir`, unlinked ones included.
bool OpenUnder(const fs::path& dir) {
  const std::string prefix = fs::canonical(dir).string() + "/";
  for (const auto& link : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(link.path(), ec).string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Six files of 20 MiB (streamed, each deflated a piece at a time) added to an
// archive that holds 24 MiB already; the stop comes once 70 MiB are done, in the third file.
TEST(ZipStopTest, AStoppedAddLeavesTheArchiveAsItWas) {
  testing_support::TempDrives drives;
  const fs::path root = drives.Root('C');
  std::string text;
  for (int k = 0; text.size() < (20u << 20); ++k) text += "line " + std::to_string(k) + " of the added text\n";
  text.resize(20u << 20);
  for (int k = 0; k < 6; ++k) testing_support::WriteFile(root / "data" / ("f" + std::to_string(k) + ".txt"), text);
  testing_support::WriteFile(root / "old.bin", zip_testing::Bytes(24u << 20, 3));
  ASSERT_EQ(testing_support::Run("zip -q -0 -X z.zip old.bin", root).exit_code, 0);
  const std::string original = testing_support::ReadFile(root / "z.zip");

  const int threads_before = ThreadCount();
  engine::ZipControl control;
  std::atomic<bool> stop{false};
  control.setStopFlag(&stop);
  std::mutex mutex;
  std::condition_variable passed;
  std::uint64_t done = 0;
  control.setProgress([&](std::uint64_t now, std::uint64_t) {
    std::lock_guard<std::mutex> lock(mutex);
    done = now;
    passed.notify_all();
  });
  Clock::time_point stopped_at;
  std::thread stopper([&] {
    std::unique_lock<std::mutex> lock(mutex);
    passed.wait(lock, [&] { return done > (70u << 20); });
    stopped_at = Clock::now();
    stop = true;
  });
  control.setArchivePath("\"C:\\z.zip\"");
  control.setItemSpec("\"C:\\data\"");
  int number = 0;
  std::string description;
  try {
    control.setRequest(engine::kZipAdd);
  } catch (const common::Failure& failure) {
    number = failure.number();
    description = failure.description();
  }
  const Clock::time_point ended = Clock::now();
  stopper.join();
  std::printf("add stopped in %.3f s: %s\n", std::chrono::duration<double>(ended - stopped_at).count(),
              description.c_str());

  EXPECT_EQ(number, common::kStopped);
  EXPECT_EQ(description.rfind("Stopped after ", 0), 0u) << description;
  EXPECT_NE(description.find(" of 6 files."), std::string::npos) << description;
  EXPECT_EQ(testing_support::ReadFile(root / "z.zip"), original);
  EXPECT_TRUE(zip_testing::Leftovers(root).empty());
  EXPECT_FALSE(OpenOn(root / "z.zip"));
  // The new file given up is closed off this thread, so that freeing its
  // blocks does not hold up the stop; that ends soon after, by itself.
  const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
  while ((ThreadCount() != threads_before || OpenUnder(root)) && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ThreadCount(), threads_before);
  EXPECT_FALSE(OpenUnder(root));
}

}  // namespace
