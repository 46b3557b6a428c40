// The zip side's progress hook: each add starts at nothing of the existing
// archive's size and the files' sizes, climbs as the kept entries are copied
// and the files are written, whether deflated ahead or streamed, and ends
// with the figure where it stopped.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "common/path_text.h"
#include "engine/zip_control.h"
#include "tests/engine/zip/zip_test_support.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using Report = std::pair<std::uint64_t, std::uint64_t>;  // done, total
using testing_support::WriteFile;

TEST(ZipProgressTest, ReportsClimbThroughTheArchiveKeptAndTheFilesAdded) {
  testing_support::TempDrives drives;
  const fs::path c = drives.Root('C');
  WriteFile(c / "first" / "kept.bin", zip_testing::Bytes(2 << 20, 1));
  zip_testing::Add("C:\\a.zip", "C:\\first\\kept.bin");
  const std::uint64_t archive_size = fs::file_size(c / "a.zip");

  // 40 small files deflated ahead, and one past the whole-file limit that is streamed.
  std::uint64_t files = 0;
  for (int k = 0; k < 40; ++k) {
    WriteFile(c / "data" / ("f" + std::to_string(k) + ".txt"), std::string(10000, static_cast<char>('a' + k % 26)));
    files += 10000;
  }
  WriteFile(c / "data" / "large.bin", zip_testing::Bytes(17 << 20, 2));
  files += 17 << 20;

  engine::ZipControl control;
  std::vector<Report> reports;
  control.setProgress([&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
  control.setArchivePath(common::Quoted("C:\\a.zip"));
  control.setItemSpec(common::Quoted("C:\\data\\*.*"));
  control.setRequest(engine::kZipAdd);

  const std::uint64_t total = archive_size + files;
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), Report(0, total));
  for (size_t i = 1; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, total);
    EXPECT_GE(reports[i].first, reports[i - 1].first);
  }
  // Every file was read, and the kept entry's bytes were copied.
  EXPECT_GE(reports.back().first, files + (2u << 20));
  EXPECT_LE(reports.back().first, total);
  // Heard of while the large file streamed, not only at the end.
  EXPECT_GE(reports.size(), 10u);
  EXPECT_LT(reports.size(), 300u);
}

}  // namespace
