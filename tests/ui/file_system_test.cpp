/*
 * Checks the file-system helpers the windows call, on drive-letter paths that TempDrives maps to
 * temporary folders. FailureOf turns each call into the failure number it raises, or nullopt on
 * success, so table cases can compare one value. The fixture gives C a data folder holding an
 * inner folder, a zip, a dot-named zip and a named pipe. Some tests unplug D to get a drive that
 * is mapped but not ready.
 */
#include "ui/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "common/drive_map.h"
#include "common/failure.h"
#include "tests/support/temp_drives.h"

namespace {
namespace fs = std::filesystem;
using testing_support::TempDrives;
using testing_support::WriteFile;

// The failure number `action` raises, or nothing when it succeeds.
template <typename Action>
std::optional<int> FailureOf(Action action) {
  // Only common::Failure is caught; any other exception leaves FailureOf and fails the test
  // through gtest.
  try {
    action();
  } catch (const common::Failure& failure) {
    return failure.number();
  }
  return std::nullopt;
}

class FileSystemTest : public ::testing::Test {
 protected:
  FileSystemTest() : drives_(/*with_d=*/true) {
    fs::create_directories(drives_.Root('C') / "data" / "inner");
    WriteFile(drives_.Root('C') / "data" / "a.zip", "zip");
    WriteFile(drives_.Root('C') / "data" / ".hidden.zip", "zip");
    ::mkfifo((drives_.Root('C') / "data" / "pipe").c_str(), 0600);
  }
  TempDrives drives_;
};

TEST_F(FileSystemTest, MakeDirectory_cases) {
  struct Case {
    const char* path;
    std::optional<int> failure;
    const char* made;  // native path under C's root that must exist afterwards
  };
  // Slashes, a lowercase drive letter and names merely starting with a device name are accepted.
  // An existing entry, a trailing separator, the root, reserved characters, a trailing dot or
  // space, "..", and exact device names with or without an extension fail as access errors. A
  // missing parent, a parent that is a file, or an unknown drive fail as paths not found.
  const Case cases[] = {
      {"C:\\new", std::nullopt, "new"},
      {"c:\\data\\new", std::nullopt, "data/new"},
      {"C:/data/slashes", std::nullopt, "data/slashes"},
      {"C:\\console", std::nullopt, "console"},  // only the exact device names are reserved
      {"C:\\com10", std::nullopt, "com10"},
      {"C:\\data", common::kPathFileAccessError, nullptr},
      {"C:\\data\\a.zip", common::kPathFileAccessError, nullptr},
      {"C:\\data\\", common::kPathFileAccessError, nullptr},  // an empty answer in the input box
      {"C:\\", common::kPathFileAccessError, nullptr},
      {"C:\\missing\\new", common::kPathNotFound, nullptr},
      {"C:\\data\\a.zip\\new", common::kPathNotFound, nullptr},
      {"C:\\a<b", common::kPathFileAccessError, nullptr},
      {"C:\\a>b", common::kPathFileAccessError, nullptr},
      {"C:\\data\\a:b", common::kPathFileAccessError, nullptr},
      {"C:\\a\"b", common::kPathFileAccessError, nullptr},
      {"C:\\a|b", common::kPathFileAccessError, nullptr},
      {"C:\\a?b", common::kPathFileAccessError, nullptr},
      {"C:\\a*b", common::kPathFileAccessError, nullptr},
      {"C:\\tab\there", common::kPathFileAccessError, nullptr},
      {"C:\\dot.", common::kPathFileAccessError, nullptr},
      {"C:\\..", common::kPathFileAccessError, nullptr},
      {"C:\\blank ", common::kPathFileAccessError, nullptr},
      {"C:\\CON", common::kPathFileAccessError, nullptr},
      {"C:\\con.txt", common::kPathFileAccessError, nullptr},
      {"C:\\Nul", common::kPathFileAccessError, nullptr},
      {"C:\\aux", common::kPathFileAccessError, nullptr},
      {"C:\\PRN", common::kPathFileAccessError, nullptr},
      {"C:\\com1", common::kPathFileAccessError, nullptr},
      {"C:\\LPT9", common::kPathFileAccessError, nullptr},
      {"Q:\\new", common::kPathNotFound, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Counting every entry under C before and after shows that a failing case made nothing
    // anywhere, not only at the path it named.
    size_t before = std::distance(fs::recursive_directory_iterator(drives_.Root('C')), {});
    EXPECT_EQ(FailureOf([&] { ui::MakeDirectory(c.path); }), c.failure);
    if (c.made) {
      EXPECT_TRUE(fs::is_directory(drives_.Root('C') / c.made));
    } else {
      EXPECT_EQ(std::distance(fs::recursive_directory_iterator(drives_.Root('C')), {}), before);
    }
  }
}

TEST_F(FileSystemTest, MakeDirectory_relativeToCurrentDirectoryAndNotReadyDrive) {
  common::DriveMap::Current().ChangeDir("C:\\data");
  // A relative name is made under C's current directory, set just above.
  ui::MakeDirectory("rel");
  EXPECT_TRUE(fs::is_directory(drives_.Root('C') / "data" / "rel"));

  drives_.UnplugD();
  EXPECT_EQ(FailureOf([] { ui::MakeDirectory("D:\\new"); }), common::kDeviceUnavailable);
}

TEST_F(FileSystemTest, ChangeDirectory_setsItsDrivesDirectoryOnly) {
  auto& map = common::DriveMap::Current();
  fs::create_directory(drives_.Root('D') / "there");

  // The trailing separator is dropped and the lowercase drive letter is written in upper case in
  // the stored directory.
  ui::ChangeDirectory("C:\\data\\inner\\");
  ui::ChangeDirectory("d:\\there");
  EXPECT_EQ(map.CurrentDir('C'), "C:\\data\\inner");
  EXPECT_EQ(map.CurrentDir('D'), "D:\\there");
  // Changing D's directory leaves the current drive at C.
  EXPECT_EQ(map.CurrentDrive(), 'C');

  // ".." is taken from C's current directory because C is still the current drive.
  ui::ChangeDirectory("..");  // relative to C's current directory
  EXPECT_EQ(map.CurrentDir('C'), "C:\\data");
}

TEST_F(FileSystemTest, ChangeDirectory_failuresKeepTheCurrentDirectory) {
  auto& map = common::DriveMap::Current();
  ui::ChangeDirectory("C:\\data");
  fs::create_directory(drives_.Root('D') / "there");
  ui::ChangeDirectory("D:\\there");
  drives_.UnplugD();

  struct Case {
    const char* path;
    int failure;
  };
  // A full path on an unknown drive fails as a path not found; only the mapped but unplugged D
  // gives kDeviceUnavailable.
  const Case cases[] = {
      {"C:\\missing", common::kPathNotFound},
      {"C:\\data\\a.zip", common::kPathNotFound},
      {"Q:\\", common::kPathNotFound},
      {"D:\\", common::kDeviceUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FailureOf([&] { ui::ChangeDirectory(c.path); }), c.failure);
  }
  EXPECT_EQ(map.CurrentDir('C'), "C:\\data");
  EXPECT_EQ(map.CurrentDir('D'), "D:\\there");
}

TEST_F(FileSystemTest, FindNormalFile_cases) {
  struct Case {
    const char* path;
    const char* found;
  };
  // The result is the file's name when the path leads to a visible regular file, after slashes and
  // ".." are resolved; a dot-named file, a folder, a pipe, a missing entry, a trailing separator
  // or the root give an empty string.
  const Case cases[] = {
      {"C:\\data\\a.zip", "a.zip"},
      {"c:/data/a.zip", "a.zip"},
      {"C:\\data\\inner\\..\\a.zip", "a.zip"},
      {"C:\\data\\.hidden.zip", ""},
      {"C:\\data\\inner", ""},
      {"C:\\data\\pipe", ""},
      {"C:\\data\\missing.zip", ""},
      {"C:\\missing\\a.zip", ""},
      {"C:\\data\\a.zip\\", ""},
      {"C:\\", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ui::FindNormalFile(c.path), c.found);
  }
}

TEST_F(FileSystemTest, FindNormalFile_notReadyDriveFails) {
  drives_.UnplugD();
  EXPECT_EQ(FailureOf([] { ui::FindNormalFile("D:\\a.zip"); }), common::kDeviceUnavailable);
}

// A drive as the drive list shows it, with or without a bracketed label, leads to that drive's
// current directory in the map. ".." resolves against C's current directory, since C stays the
// current drive. A full path is normalised and must name an existing folder.
TEST_F(FileSystemTest, ResolveListDirectory_cases) {
  auto& map = common::DriveMap::Current();
  map.ChangeDir("C:\\data\\inner");
  fs::create_directory(drives_.Root('D') / "there");
  map.ChangeDir("D:\\there");

  struct Case {
    const char* text;
    const char* full;  // nullptr: fails with `failure`
    int failure;
  };
  const Case cases[] = {
      {"c:", "C:\\data\\inner", 0},  // a drive as the drive list reads it: its current directory
      {"D:", "D:\\there", 0},
      {"d: [usb]", "D:\\there", 0},
      {"C:\\", "C:\\", 0},  // a root is a root
      {"c:\\data\\", "C:\\data", 0},
      {"C:/data/inner/..", "C:\\data", 0},
      {"..", "C:\\data", 0},
      {"C:\\missing", nullptr, common::kPathNotFound},
      {"C:\\data\\a.zip", nullptr, common::kPathNotFound},
      {"q:", nullptr, common::kDeviceUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.full) {
      EXPECT_EQ(ui::ResolveListDirectory(c.text), c.full);
    } else {
      EXPECT_EQ(FailureOf([&] { ui::ResolveListDirectory(c.text); }), c.failure);
    }
  }

  // Once D is unplugged, its bare drive text and a full path on it both fail as an unavailable
  // device.
  drives_.UnplugD();
  EXPECT_EQ(FailureOf([] { ui::ResolveListDirectory("d:"); }), common::kDeviceUnavailable);
  EXPECT_EQ(FailureOf([] { ui::ResolveListDirectory("D:\\there"); }), common::kDeviceUnavailable);
}

}  // namespace
