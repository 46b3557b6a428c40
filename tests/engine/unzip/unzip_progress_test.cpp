// The unzip side's progress hook: a count starts it at nothing of every
// entry's plain size, extractions add to it as they go, large entries while
// they stream, and small ones are told of in steps rather than one by one.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

using Report = std::pair<std::uint64_t, std::uint64_t>;  // done, total

// 400 small entries of 1,000 bytes, a directory, then two of 3 MiB that stream
// (stored noise, deflated text).
constexpr char kMake[] = R"PY(
import os
text = b''.join(b'line %d of the text\n' % k for k in range(200000))
with zipfile.ZipFile('progress.zip', 'w') as z:
    for k in range(400):
        z.writestr('small/f%03d.txt' % k, bytes([65 + k % 26]) * 1000)
    z.writestr('empty/', b'')
    z.writestr(zipfile.ZipInfo('big-stored.bin'), os.urandom(3 << 20), zipfile.ZIP_STORED)
    z.writestr(zipfile.ZipInfo('big-deflated.txt'), text[:3 << 20], zipfile.ZIP_DEFLATED)
)PY";
constexpr std::uint64_t kSmall = 400 * 1000;
constexpr std::uint64_t kTotal = kSmall + 2 * (3u << 20);

class UnzipProgressTest : public ::testing::Test {
 protected:
  UnzipProgressTest() {
    unzip_testing::Python(kMake, drives_.Root('C'));
    std::filesystem::create_directory(drives_.Root('C') / "out");
  }
  testing_support::TempDrives drives_;
};

TEST_F(UnzipProgressTest, ReportsClimbFromTheCountThroughEveryExtraction) {
  engine::UnzipControl control;
  std::vector<Report> reports;
  control.setProgress([&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
  // How many reports had come before each extraction, by entry.
  std::vector<size_t> before_entry;
  testing_support::ExtractEach(control, "C:\\progress.zip", "C:\\out", false,
                               [&](int) { before_entry.push_back(reports.size()); });
  ASSERT_EQ(before_entry.size(), 403u);

  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), Report(0, kTotal));
  for (size_t i = 1; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, kTotal);
    EXPECT_GE(reports[i].first, reports[i - 1].first);
  }
  // Within one step (a 256th of the total) of the end.
  EXPECT_LE(reports.back().first, kTotal);
  EXPECT_GE(reports.back().first, kTotal - kTotal / 256);
  // The 400 small entries are a few steps, not 400 calls.
  EXPECT_LT(before_entry[401] - before_entry[0], 10u);
  // Each large entry is heard of while it streams, not only once it is done.
  for (size_t entry : {401u, 402u}) {
    const size_t first = before_entry[entry];
    const size_t last = entry + 1 < before_entry.size() ? before_entry[entry + 1] : reports.size();
    EXPECT_GE(last - first, 2u) << "entry " << entry;
  }
}

TEST_F(UnzipProgressTest, ACountStartsOverAndAnEmptyHookIsNotCalled) {
  engine::UnzipControl control;
  std::vector<Report> reports;
  control.setProgress([&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
  testing_support::ExtractEach(control, "C:\\progress.zip", "C:\\out");
  reports.clear();
  control.setArchivePath("C:\\progress.zip");
  control.setRequest(engine::kUnzipCount);
  EXPECT_EQ(reports, std::vector<Report>{Report(0, kTotal)});

  control.setProgress({});
  testing_support::ExtractEach(control, "C:\\progress.zip", "C:\\out");
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
