// Stopping a running extraction from another thread, and what a run leaves
// open once it has ended.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "engine/extract/decode_ahead.h"
#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct StopCase {
  const char* label;
  const char* make;             // Python writing stop.zip
  std::uint64_t stop_at_bytes;  // the stop is set once progress has passed this
};

// 48 MiB entries stream a piece at a time; the BZip2 one is decoded on this
// thread. Three 12 MiB BZip2 entries are decoded ahead, on the workers.
const StopCase kCases[] = {
    {"Stored", R"PY(
import os
with zipfile.ZipFile('stop.zip', 'w') as z:
    z.writestr('first.bin', b'x' * 1000)
    z.writestr(zipfile.ZipInfo('large.bin'), os.urandom(48 << 20), zipfile.ZIP_STORED)
)PY", 8u << 20},
    {"Deflated", R"PY(
text = b''.join(b'line %d of a long text\n' % k for k in range(2400000))[:48 << 20]
with zipfile.ZipFile('stop.zip', 'w') as z:
    z.writestr('first.bin', b'x' * 1000)
    z.writestr(zipfile.ZipInfo('large.bin'), text, zipfile.ZIP_DEFLATED)
)PY", 8u << 20},
    {"BZip2", R"PY(
text = b''.join(b'line %d of a long text\n' % k for k in range(2400000))[:40 << 20]
with zipfile.ZipFile('stop.zip', 'w') as z:
    z.writestr('first.bin', b'x' * 1000)
    z.writestr(zipfile.ZipInfo('large.bin'), text, zipfile.ZIP_BZIP2)
)PY", 4u << 20},
    {"DecodedAhead", R"PY(
import random
r = random.Random(7)
words = [b'alpha', b'beta', b'gamma', b'delta', b'epsilon', b'zeta', b'eta', b'theta']
with zipfile.ZipFile('stop.zip', 'w') as z:
    z.writestr('first.bin', b'x' * 1000)
    for k in range(3):
        text = (b' '.join(r.choice(words) for _ in range(300000)) * 8)[:12 << 20]
        z.writestr(zipfile.ZipInfo('large%d.bin' % k), text, zipfile.ZIP_BZIP2)
)PY", 1000},
};

// Descriptors of this process whose target lies under `dir` or is `file`.
std::vector<std::string> OpenUnder(const fs::path& dir, const fs::path& file) {
  std::vector<std::string> found;
  const std::string root = fs::canonical(dir).string() + "/";
  const std::string archive = fs::canonical(file).string();
  for (const auto& link : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(link.path(), ec).string();
    if (ec) continue;
    if (target == archive || target + "/" == root || target.rfind(root, 0) == 0) found.push_back(target);
  }
  return found;
}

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

class UnzipStopTest : public ::testing::TestWithParam<StopCase> {
 protected:
  void SetUp() override {
    unzip_testing::Python(GetParam().make, drives_.Root('C'));
    fs::create_directory(drives_.Root('C') / "out");
    engine::SetDecodeAheadPolicy(engine::AheadPolicy::kAlways);
  }
  void TearDown() override { engine::SetDecodeAheadPolicy(engine::AheadPolicy::kWhenCoresAreFree); }
  testing_support::TempDrives drives_;
};

// The stop is set from another thread once the run is under way; the request
// ends with 1015 soon after, the entry it was writing leaves nothing under its
// name, the entries already written stay, and endRun lets go of everything.
TEST_P(UnzipStopTest, AStopEndsTheRunSoonAndLeavesNoPartEntry) {
  const int threads_before = ThreadCount();
  const fs::path out = drives_.Root('C') / "out";
  engine::UnzipControl control;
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
    passed.wait(lock, [&] { return done > 1000 + GetParam().stop_at_bytes; });
    stopped_at = Clock::now();
    stop = true;
  });
  int number = 0;
  std::string name;
  Clock::time_point ended;
  testing_support::ExtractEach(control, "C:\\stop.zip", "C:\\out", false, {},
                               [&](const std::string& entry, const common::Failure& failure) {
                                 if (number == 0) {
                                   ended = Clock::now();
                                   number = failure.number();
                                   name = entry;
                                 }
                               });
  // The walk goes on after a failure; the stop stands, so every later entry fails at once.
  stopper.join();
  ASSERT_EQ(number, common::kStopped);
  const double seconds = std::chrono::duration<double>(ended - stopped_at).count();
  std::printf("stopped %s in %.3f s\n", GetParam().label, seconds);
  EXPECT_TRUE(fs::exists(out / "first.bin"));
  std::string leaf = name;
  leaf.erase(0, leaf.find_last_of("\\/") + 1);
  leaf.erase(std::remove(leaf.begin(), leaf.end(), '"'), leaf.end());
  EXPECT_FALSE(fs::exists(out / leaf)) << leaf;
  EXPECT_TRUE(testing_support::Leftovers(out).empty());
  std::size_t files = 0;
  for (const auto& item : fs::directory_iterator(out)) files += item.is_regular_file();
  EXPECT_LT(files, 6u);

  control.endRun();
  // The file given up is closed off this thread, soon after.
  const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
  while ((!OpenUnder(out, drives_.Root('C') / "stop.zip").empty() || ThreadCount() != threads_before) &&
         Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(OpenUnder(out, drives_.Root('C') / "stop.zip"), std::vector<std::string>{});
  EXPECT_EQ(ThreadCount(), threads_before);
}

INSTANTIATE_TEST_SUITE_P(Entries, UnzipStopTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StopCase>& row) { return std::string(row.param.label); });

// A whole run, without a stop, leaves nothing open under the destination or
// on the archive once endRun is called, and its threads are gone.
TEST(UnzipEndRunTest, ARunLetsGoOfTheArchiveAndTheDestination) {
  testing_support::TempDrives drives;
  unzip_testing::Python(R"PY(
import os
text = b''.join(b'line %d\n' % k for k in range(400000))
with zipfile.ZipFile('run.zip', 'w') as z:
    for k in range(40):
        z.writestr('d%d/small%d.txt' % (k % 7, k), text[:3000 + k])
    z.writestr(zipfile.ZipInfo('big.bin'), os.urandom(3 << 20), zipfile.ZIP_STORED)
    z.writestr(zipfile.ZipInfo('big.txt'), text[:3 << 20], zipfile.ZIP_DEFLATED)
    z.writestr(zipfile.ZipInfo('big.bz2'), text[:3 << 20], zipfile.ZIP_BZIP2)
    z.writestr(zipfile.ZipInfo('mid.bz2'), text[:2 << 20], zipfile.ZIP_BZIP2)
)PY", drives.Root('C'));
  const fs::path out = drives.Root('C') / "out";
  fs::create_directory(out);
  engine::SetDecodeAheadPolicy(engine::AheadPolicy::kAlways);
  const int threads_before = ThreadCount();
  engine::UnzipControl control;
  testing_support::ExtractEach(control, "C:\\run.zip", "C:\\out");
  EXPECT_FALSE(OpenUnder(out, drives.Root('C') / "run.zip").empty());  // held between entries
  control.endRun();
  engine::SetDecodeAheadPolicy(engine::AheadPolicy::kWhenCoresAreFree);
  EXPECT_EQ(OpenUnder(out, drives.Root('C') / "run.zip"), std::vector<std::string>{});
  EXPECT_EQ(ThreadCount(), threads_before);
  EXPECT_EQ(control.entryCount(), 44);  // the listing stays
  // The next run opens them again.
  testing_support::ExtractEach(control, "C:\\run.zip", "C:\\out");
  EXPECT_EQ(testing_support::FilesBelow(out).size(), 44u);
}

}  // namespace
