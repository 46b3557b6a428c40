#include "common/drive_map.h"

#include <gtest/gtest.h>

#include "common/failure.h"
#include "tests/support/temp_drives.h"

namespace {

using common::DriveMap;
namespace fs = std::filesystem;

TEST(DriveMap, FullPathResolvesEveryForm) {
  DriveMap map({{'C', "/c"}, {'D', "/d"}}, 'C');
  const struct { const char* in; const char* out; } cases[] = {
      {"C:\\data\\a.zip", "C:\\data\\a.zip"},
      {"c:/data//a.zip", "C:\\data\\a.zip"},
      {"C:\\", "C:\\"},
      {"C:", "C:\\"},
      {"d:", "D:\\"},
      {"C:\\data\\", "C:\\data"},
      {"C:\\a\\..\\..\\b", "C:\\b"},
      {"C:\\a\\.\\b", "C:\\a\\b"},
      {"notes.txt", "C:\\notes.txt"},
      {"\\x\\y", "C:\\x\\y"},
      {"D:notes.txt", "D:\\notes.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(map.FullPath(c.in), c.out) << c.in;
}

TEST(DriveMap, RejectsUncAndUnknownDrives) {
  DriveMap map({{'C', "/c"}}, 'C');
  for (const char* bad : {"\\\\server\\share\\a", "Q:\\x", "1:\\x"}) {
    try {
      map.FullPath(bad);
      ADD_FAILURE() << bad;
    } catch (const common::Failure& f) {
      EXPECT_EQ(f.number(), common::kPathNotFound) << bad;
    }
  }
}

TEST(DriveMap, CurrentDirectoryPerDrive) {
  testing_support::TempDrives drives(/*with_d=*/true);
  auto& map = DriveMap::Current();
  fs::create_directories(drives.Root('C') / "data" / "sub");
  fs::create_directories(drives.Root('D') / "other");

  map.ChangeDir("C:\\data");
  map.ChangeDir("D:\\other");
  EXPECT_EQ(map.CurrentDir('C'), "C:\\data");
  EXPECT_EQ(map.CurrentDir('d'), "D:\\other");
  EXPECT_EQ(map.CurrentDrive(), 'C');  // ChangeDir does not change the drive
  EXPECT_EQ(map.FullPath("sub"), "C:\\data\\sub");
  EXPECT_EQ(map.FullPath("D:x.txt"), "D:\\other\\x.txt");
  EXPECT_EQ(map.ToNative("C:sub"), drives.Root('C') / "data" / "sub");

  EXPECT_THROW(map.ChangeDir("C:\\missing"), common::Failure);
  EXPECT_EQ(map.CurrentDir('C'), "C:\\data");
}

TEST(DriveMap, NativeAndBack) {
  testing_support::TempDrives drives(/*with_d=*/true);
  auto& map = DriveMap::Current();
  EXPECT_EQ(map.ToNative("C:\\a\\b.txt"), drives.Root('C') / "a" / "b.txt");
  EXPECT_EQ(map.ToWindows(drives.Root('D') / "x" / "y"), "D:\\x\\y");
  EXPECT_EQ(map.ToWindows(drives.Root('C')), "C:\\");
  EXPECT_EQ(map.ToWindows("/definitely/elsewhere"), "");
}

TEST(DriveMap, DriveWhoseRootIsGoneIsNotReady) {
  testing_support::TempDrives drives(/*with_d=*/true);
  auto& map = DriveMap::Current();
  EXPECT_TRUE(map.IsReady('D'));
  drives.UnplugD();
  EXPECT_FALSE(map.IsReady('D'));
  try {
    map.ToNative("D:\\x");
    ADD_FAILURE();
  } catch (const common::Failure& f) {
    EXPECT_EQ(f.number(), common::kDeviceUnavailable);
  }
}

TEST(DriveMap, ThisMachineMapsCToTheRoot) {
  DriveMap map = DriveMap::ForThisMachine();
  EXPECT_EQ(map.Root('C'), fs::path("/"));
  EXPECT_EQ(map.ToNative("C:\\tmp\\a.zip"), fs::path("/tmp/a.zip"));
  EXPECT_EQ(map.ToWindows("/tmp/a.zip"), "C:\\tmp\\a.zip");
  EXPECT_EQ(map.FullPath("x"), map.ToWindows(fs::current_path() / "x"));
}

}  // namespace
