// The replacement archive: its copy of kept bytes where the kernel cannot
// copy between the two files and they go through memory instead, and a new
// archive's name, which it never takes from a file that got there first.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/failure.h"
#include "engine/io/unique_fd.h"
#include "engine/write/replacement_file.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

// /dev/zero reads like a file, but copy_file_range refuses it (EINVAL), so
// every byte takes the path through memory: more than one buffer's worth,
// between bytes written before and after.
TEST(ReplacementFileTest, CopyThroughMemoryLandsWhereTheFileHadGotTo) {
  testing_support::TempDrives drives;
  const std::filesystem::path target = drives.Root('C') / "new.zip";
  engine::UniqueFd zeros(open("/dev/zero", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(zeros);
  const std::uint64_t copied = (3u << 20) / 2;
  {
    engine::ReplacementFile file(target, "C:\\new.zip", nullptr);
    file.Write("head");
    file.CopyFrom(zeros.get(), 0, copied);
    EXPECT_EQ(file.position(), 4 + copied);
    file.Write("tail");
    file.Commit(false);
  }
  EXPECT_EQ(testing_support::ReadFile(target), "head" + std::string(copied, '\0') + "tail");
}

// Nothing was there to replace when the add began, and a file takes the name
// before the commit: the commit fails, and that file stays as it was.
TEST(ReplacementFileTest, ANewArchiveLeavesAFileThatTookItsNameMeanwhile) {
  for (const auto& form : testing_support::kNamingForms) {
    SCOPED_TRACE(form.name);
    testing_support::TempDrives drives;
    const std::filesystem::path target = drives.Root('C') / "new.zip";
    auto outcome = testing_support::RunInChild(
        [&] { testing_support::NameFilesAs(form); },
        [&] {
          engine::ReplacementFile file(target, "C:\\new.zip", nullptr);
          file.Write("the new archive");
          testing_support::WriteFile(target, "appeared meanwhile\n");
          file.Commit(false);
        });
    EXPECT_EQ(outcome.number, common::kFileAlreadyExists) << outcome.description;
    EXPECT_EQ(testing_support::ReadFile(target), "appeared meanwhile\n");
    EXPECT_EQ(testing_support::Leftovers(drives.Root('C')), std::vector<std::string>{});
  }
}

}  // namespace
