#include "common/drive_map.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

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

TEST(DriveMap, HomeIsCRootIsZVolumesFromD) {
  const std::vector<fs::path> volumes{"/media/ann/USB STICK", "/mnt/data/"};
  DriveMap map = DriveMap::ForMachine("/home/ann", volumes, "/home/ann/Documents");
  EXPECT_EQ(map.Letters(), (std::vector<char>{'C', 'D', 'E', 'Z'}));
  const struct { char letter; const char* root; const char* label; } drives[] = {
      {'C', "/home/ann", "home"},
      {'D', "/media/ann/USB STICK", "USB STICK"},
      {'E', "/mnt/data", "data"},
      {'Z', "/", "/"},
  };
  for (const auto& d : drives) {
    EXPECT_EQ(map.Root(d.letter), fs::path(d.root)) << d.letter;
    EXPECT_EQ(map.Label(d.letter), d.label) << d.letter;
  }
  const struct { const char* native; const char* windows; } paths[] = {
      {"/home/ann/Documents/a.txt", "C:\\Documents\\a.txt"},
      {"/home/ann", "C:\\"},
      {"/home/annex/a.txt", "Z:\\home\\annex\\a.txt"},  // beside the home directory, not in it
      {"/home", "Z:\\home"},
      {"/etc/passwd", "Z:\\etc\\passwd"},
      {"/", "Z:\\"},
      {"/media/ann/USB STICK/a", "D:\\a"},
      {"/mnt/data", "E:\\"},
  };
  for (const auto& p : paths) EXPECT_EQ(map.ToWindows(p.native), p.windows) << p.native;
  EXPECT_EQ(map.FullPath("Z:\\tmp\\..\\etc"), "Z:\\etc");
}

TEST(DriveMap, CurrentDirectoryDecidesTheCurrentDrive) {
  const std::vector<fs::path> volumes{"/media/usb"};
  const struct { const char* cwd; char drive; const char* dir; const char* relative; } cases[] = {
      {"/home/ann", 'C', "C:\\", "C:\\x.zip"},
      {"/home/ann/Documents/old", 'C', "C:\\Documents\\old", "C:\\Documents\\old\\x.zip"},
      {"/tmp/work", 'Z', "Z:\\tmp\\work", "Z:\\tmp\\work\\x.zip"},
      {"/home/annex", 'Z', "Z:\\home\\annex", "Z:\\home\\annex\\x.zip"},
      {"/", 'Z', "Z:\\", "Z:\\x.zip"},
      {"/media/usb/photos", 'Z', "Z:\\media\\usb\\photos", "Z:\\media\\usb\\photos\\x.zip"},
  };
  for (const auto& c : cases) {
    DriveMap map = DriveMap::ForMachine("/home/ann", volumes, c.cwd);
    EXPECT_EQ(map.CurrentDrive(), c.drive) << c.cwd;
    EXPECT_EQ(map.CurrentDir(c.drive), c.dir) << c.cwd;
    // The other drive starts at its root; relative names follow the current one.
    EXPECT_EQ(map.CurrentDir(c.drive == 'C' ? 'Z' : 'C'), c.drive == 'C' ? "Z:\\" : "C:\\") << c.cwd;
    EXPECT_EQ(map.FullPath("x.zip"), c.relative) << c.cwd;
  }
}

TEST(DriveMap, VolumesNeverTakeZ) {
  std::vector<fs::path> volumes;
  for (int i = 0; i < 30; ++i) volumes.push_back("/mnt/v" + std::to_string(i));
  DriveMap map = DriveMap::ForMachine("/home/ann", volumes, "/");
  EXPECT_EQ(map.Letters().size(), 24u);  // C:, D: to Y:, Z:
  EXPECT_EQ(map.Root('Y'), fs::path("/mnt/v21"));
  EXPECT_EQ(map.Root('Z'), fs::path("/"));
}

// Sets an environment variable and the current directory for one test, and puts both back.
class ProcessState {
 public:
  ProcessState() : cwd_(fs::current_path()) {
    if (const char* home = std::getenv("HOME")) home_ = home;
  }
  ~ProcessState() {
    if (home_) setenv("HOME", home_->c_str(), 1);
    else unsetenv("HOME");
    fs::current_path(cwd_);
  }

 private:
  fs::path cwd_;
  std::optional<std::string> home_;
};

TEST(DriveMap, ThisMachineTakesHomeFromTheEnvironmentOrThePasswordDatabase) {
  ProcessState restore;
  testing_support::TempDrives temp;  // only for its directory
  const fs::path home = fs::canonical(temp.Root('C'));
  fs::create_directories(home / "Documents");

  setenv("HOME", home.c_str(), 1);
  fs::current_path(home / "Documents");
  DriveMap map = DriveMap::ForThisMachine();
  EXPECT_EQ(map.Root('C'), home);
  EXPECT_EQ(map.Root('Z'), fs::path("/"));
  EXPECT_EQ(map.CurrentDrive(), 'C');
  EXPECT_EQ(map.CurrentDir('C'), "C:\\Documents");
  EXPECT_EQ(map.ToNative("C:\\Documents\\a.txt"), home / "Documents" / "a.txt");
  EXPECT_EQ(map.FullPath("a.txt"), "C:\\Documents\\a.txt");

  unsetenv("HOME");
  fs::current_path("/");
  map = DriveMap::ForThisMachine();
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(map.Root('C'), fs::weakly_canonical(entry->pw_dir));
  EXPECT_EQ(map.CurrentDrive(), 'Z');
  EXPECT_EQ(map.CurrentDir('Z'), "Z:\\");
  EXPECT_EQ(map.ToNative("Z:\\tmp\\a.zip"), fs::path("/tmp/a.zip"));
}

}  // namespace
