#include <gtest/gtest.h>

#include <sstream>

#include "common/failure.h"
#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using engine::UnzipControl;
using testing_support::TempDrives;
using testing_support::WriteFile;
using unzip_testing::Python;
using unzip_testing::Shell;

int FailureNumber(UnzipControl& control, int request) {
  try {
    control.setRequest(request);
  } catch (const common::Failure& failure) {
    return failure.number();
  }
  return 0;
}

class UnzipListingTest : public ::testing::Test {
 protected:
  UnzipListingTest() {
    WriteFile(root_ / "src" / "a.txt", "hello\n");
    WriteFile(root_ / "src" / "sub" / "b.txt", std::string(5000, 'b'));
    WriteFile(root_ / "src" / "sub" / "deep" / "c.txt", "c");
    Shell("touch -d '2021-03-04 05:06:59' src/a.txt && zip -qr plain.zip src", root_);
    Shell("zip -qr other.zip src/sub", root_);
  }
  TempDrives drives_;
  fs::path root_ = drives_.Root('C');
};

TEST_F(UnzipListingTest, WalkGivesWhatZipinfoGives) {
  UnzipControl control;
  control.setArchivePath("C:\\plain.zip");
  control.setRequest(engine::kUnzipCount);
  ASSERT_EQ(control.resultCode(), 0);

  // "-rw-r--r--  3.0 unx  6 tx  6 stor 20210304.050659 src/a.txt"
  std::istringstream lines(Shell("unzip -Zl -T plain.zip", root_));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  std::int64_t count = 0;
  while (std::getline(lines, line) && count < 100) {
    std::istringstream fields(line);
    std::string perms, version, system, text_flag, method, stamp, name;
    std::int64_t plain = 0, packed = 0;
    if (!(fields >> perms >> version >> system >> plain >> text_flag >> packed >> method >> stamp >> name)) break;
    ++count;
    control.setRequest(engine::kUnzipNext);
    EXPECT_EQ(control.entryName(), name);
    EXPECT_EQ(control.plainSize(), plain) << name;
    EXPECT_EQ(control.packedSize(), packed) << name;
    std::string date = stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
                       stamp.substr(9, 2) + ":" + stamp.substr(11, 2);
    EXPECT_EQ(control.entryDate(), date) << name;
    if (name == "src/a.txt") {
      EXPECT_EQ(control.entryDate(), "2021-03-04 05:06");
    }
  }
  EXPECT_EQ(control.entryCount(), count);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(FailureNumber(control, engine::kUnzipNext), common::kNoCurrentEntry);
}

TEST_F(UnzipListingTest, DosDateWhenThereIsNoUnixTime) {
  Python("z = zipfile.ZipFile('dos.zip', 'w')\n"
         "z.writestr(zipfile.ZipInfo('d.txt', (1999, 12, 31, 23, 58, 4)), 'x')\n"
         "z.close()\n",
         root_);
  UnzipControl control;
  control.setArchivePath("C:\\dos.zip");
  control.setRequest(engine::kUnzipCount);
  control.setRequest(engine::kUnzipNext);
  EXPECT_EQ(control.entryDate(), "1999-12-31 23:58");
}

TEST_F(UnzipListingTest, UnreadableArchivesCountAsNothing) {
  WriteFile(root_ / "garbage.zip", std::string(3000, 'g'));
  unzip_testing::RawZip(
      "body = local(b'k0', b'A' * 100)\n"
      "cd = b''.join(central(b'f%d' % i, 0, b'A' * 100) for i in range(3))\n"
      "open('bomb.zip', 'wb').write(body + cd + end(3, len(cd), len(body)))\n",
      root_);
  for (const char* path : {"C:\\missing.zip", "", "C:\\garbage.zip", "C:\\bomb.zip", "C:\\", "Q:\\x.zip"}) {
    UnzipControl control;
    control.setArchivePath(path);
    EXPECT_NO_THROW(control.setRequest(engine::kUnzipCount)) << path;
    EXPECT_NE(control.resultCode(), 0) << path;
    EXPECT_EQ(control.entryCount(), 0) << path;
    EXPECT_EQ(FailureNumber(control, engine::kUnzipNext), common::kNoCurrentEntry) << path;
  }
  // A readable count after a failed one clears the result code.
  UnzipControl control;
  control.setArchivePath("C:\\garbage.zip");
  control.setRequest(engine::kUnzipCount);
  control.setArchivePath("C:\\plain.zip");
  control.setRequest(engine::kUnzipCount);
  EXPECT_EQ(control.resultCode(), 0);
  EXPECT_EQ(control.entryCount(), 6);
}

TEST_F(UnzipListingTest, WalkPositionBelongsToTheInstanceAndPath) {
  UnzipControl first, second;
  EXPECT_EQ(FailureNumber(first, engine::kUnzipNext), common::kNoCurrentEntry);  // before any count
  EXPECT_EQ(FailureNumber(first, 3), common::kBadRequest);
  EXPECT_EQ(FailureNumber(first, 0), common::kBadRequest);

  first.setArchivePath("C:\\plain.zip");
  second.setArchivePath("C:\\plain.zip");
  first.setRequest(engine::kUnzipCount);
  second.setRequest(engine::kUnzipCount);
  first.setRequest(engine::kUnzipNext);
  first.setRequest(engine::kUnzipNext);
  second.setRequest(engine::kUnzipNext);
  EXPECT_EQ(first.entryName(), "src/sub/");
  EXPECT_EQ(second.entryName(), "src/");

  first.setArchivePath("C:\\plain.zip");  // the same path keeps the walk
  first.setRequest(engine::kUnzipNext);
  EXPECT_EQ(first.entryName(), "src/sub/b.txt");

  first.setRequest(engine::kUnzipCount);  // a count starts the walk again
  first.setRequest(engine::kUnzipNext);
  EXPECT_EQ(first.entryName(), "src/");

  first.setArchivePath("C:\\other.zip");  // another path drops it
  EXPECT_EQ(FailureNumber(first, engine::kUnzipNext), common::kNoCurrentEntry);
  first.setRequest(engine::kUnzipCount);
  EXPECT_EQ(first.entryCount(), 4);
  first.setRequest(engine::kUnzipNext);
  EXPECT_EQ(first.entryName(), "src/sub/");
}

}  // namespace
