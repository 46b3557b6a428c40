// A failed add reports why and leaves the archive byte for byte as it was,
// with no temporary file beside it.

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "common/failure.h"
#include "tests/engine/zip/zip_test_support.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ShellQuote;
using testing_support::WriteFile;
using zip_testing::Add;

class ZipFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(C("data/a.txt"), "a\n");
    WriteFile(C("other.txt"), "other\n");
    auto made = testing_support::Run("zip -q -X z.zip other.txt", drives_.Root('C'));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    original_ = ReadFile(C("z.zip"));
  }
  fs::path C(const std::string& rest) const { return drives_.Root('C') / rest; }
  void ExpectUntouched(const std::string& why) {
    EXPECT_EQ(ReadFile(C("z.zip")), original_) << why;
    EXPECT_TRUE(zip_testing::Leftovers(drives_.Root('C')).empty()) << why;
  }
  // The add's failure number and description; fails the test if it succeeded.
  common::Failure AddFails(const std::string& archive, const std::string& item) {
    try {
      Add(archive, item);
    } catch (const common::Failure& f) {
      return f;
    }
    ADD_FAILURE() << archive << " <- " << item << ": no failure";
    return common::Failure(0, "");
  }

  testing_support::TempDrives drives_;
  std::string original_;
};

TEST_F(ZipFailure, UnreadableSourceIsNamedAndNothingChanges) {
  WriteFile(C("data/secret.txt"), "secret\n");
  fs::permissions(C("data/secret.txt"), fs::perms::none);
  // Root reads any file; drop that power in a child so the mode applies.
  auto outcome = zip_testing::RunInChild(zip_testing::DropFileReadOverride,
                                         [] { Add("C:\\z.zip", "C:\\data\\*.*"); });
  EXPECT_EQ(outcome.number, common::kPermissionDenied) << outcome.description;
  EXPECT_NE(outcome.description.find("C:\\data\\secret.txt"), std::string::npos) << outcome.description;
  ExpectUntouched("unreadable source");
}

TEST_F(ZipFailure, TargetThatIsNoArchiveIsLeftAlone) {
  const struct {
    const char* what;
    std::string contents;
  } cases[] = {
      {"text", "just some text, not a zip\n"},
      {"truncated", original_.substr(0, original_.size() - 10)},
      {"garbage", zip_testing::Bytes(5000, 3)},
  };
  for (const auto& c : cases) {
    WriteFile(C("z.zip"), c.contents);
    original_ = c.contents;
    common::Failure f = AddFails("C:\\z.zip", "C:\\data\\a.txt");
    EXPECT_TRUE(f.number() == common::kNotAnArchive || f.number() == common::kDamagedArchive)
        << c.what << ": " << f.number() << " " << f.description();
    EXPECT_NE(f.description().find("C:\\z.zip"), std::string::npos) << c.what << ": " << f.description();
    ExpectUntouched(c.what);
  }
}

TEST_F(ZipFailure, TargetsThatCannotBeArchives) {
  fs::create_directories(C("adir"));
  EXPECT_EQ(AddFails("C:\\adir", "C:\\data\\a.txt").number(), common::kPathFileAccessError);
  EXPECT_EQ(AddFails("C:\\", "C:\\data\\a.txt").number(), common::kPathFileAccessError);
  EXPECT_EQ(AddFails("C:\\nodir\\z.zip", "C:\\data\\a.txt").number(), common::kPathNotFound);
  EXPECT_EQ(AddFails("", "C:\\data\\a.txt").number(), common::kNotAnArchive);
  EXPECT_FALSE(fs::exists(C("nodir")));
  // A missing item leaves an existing archive alone too.
  EXPECT_EQ(AddFails("C:\\z.zip", "C:\\data\\*.none").number(), common::kNothingToAdd);
  ExpectUntouched("targets");
}

TEST_F(ZipFailure, FileLongerThanItsSizeIsNotStoredCut) {
  // A kernel file: stat says 0 bytes, reading gives more. Any file that
  // changes between listing and reading looks the same to the add.
  if (!fs::exists("/proc/version")) GTEST_SKIP() << "no /proc";
  fs::create_symlink("/proc/version", C("data/version"));
  common::Failure f = AddFails("C:\\z.zip", "C:\\data\\version");
  EXPECT_EQ(f.number(), common::kPathFileAccessError) << f.description();
  EXPECT_NE(f.description().find("C:\\data\\version changed"), std::string::npos) << f.description();
  ExpectUntouched("changing source");
}

TEST_F(ZipFailure, DiskFullLeavesTheArchiveAsItWas) {
  WriteFile(C("data/big.bin"), zip_testing::Bytes(2 * 1024 * 1024, 5));
  auto outcome = zip_testing::RunInChild(
      [] {
        // Every file the child writes is capped: the rewrite runs out of room midway.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
      },
      [] { Add("C:\\z.zip", "C:\\data\\*.*"); });
  EXPECT_EQ(outcome.number, common::kDiskFull) << outcome.description;
  EXPECT_NE(outcome.description.find("C:\\z.zip"), std::string::npos) << outcome.description;
  ExpectUntouched("disk full");
}

}  // namespace
