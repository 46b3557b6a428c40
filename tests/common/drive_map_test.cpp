/*
 * Tests common::DriveMap, which gives drive letters to native directories and turns drive paths
 * into full Windows paths, native paths and back. Maps come from explicit letter and root pairs,
 * from ForMachine (home as C:, the filesystem root as Z:, volumes from D:) or from ForThisMachine,
 * which reads HOME and the working directory. Tests on DriveMap::Current expect it to reflect the
 * roots of a live TempDrives. VolumesIn is fed mountinfo text with a fake sysfs tree, and
 * SetVolumes is called in sequence on one map, since its letters depend on earlier calls.
 */
#include "common/drive_map.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tmpfs_mount.h"

namespace {

using common::DriveMap;
namespace fs = std::filesystem;

// Letters are upper-cased, forward and doubled slashes become one backslash, a trailing backslash
// goes except on a root, and ".." stops at the root, so C:\a\..\..\b gives C:\b. Names with no
// drive, or with only a leading backslash, take the current drive C:. D:notes.txt resolves against
// D:'s current directory, which is still its root.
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
  // A UNC path, a letter the map lacks and a non-letter drive must all throw Failure with
  // kPathNotFound rather than return a path.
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

  // Changing D:'s directory leaves C:'s alone and does not move the current drive. So below, "sub"
  // resolves under C:\data while "D:x.txt" resolves under D:\other.
  map.ChangeDir("C:\\data");
  map.ChangeDir("D:\\other");
  EXPECT_EQ(map.CurrentDir('C'), "C:\\data");
  EXPECT_EQ(map.CurrentDir('d'), "D:\\other");
  EXPECT_EQ(map.CurrentDrive(), 'C');  // ChangeDir does not change the drive
  EXPECT_EQ(map.FullPath("sub"), "C:\\data\\sub");
  EXPECT_EQ(map.FullPath("D:x.txt"), "D:\\other\\x.txt");
  EXPECT_EQ(map.ToNative("C:sub"), drives.Root('C') / "data" / "sub");

  // A directory that does not exist throws, and the next line checks that the earlier current
  // directory survives the failed call.
  EXPECT_THROW(map.ChangeDir("C:\\missing"), common::Failure);
  EXPECT_EQ(map.CurrentDir('C'), "C:\\data");
}

TEST(DriveMap, NativeAndBack) {
  testing_support::TempDrives drives(/*with_d=*/true);
  auto& map = DriveMap::Current();
  // ToWindows inverts ToNative. A drive root maps to the bare "C:\", and a native path under no
  // drive root gives an empty string instead of throwing.
  EXPECT_EQ(map.ToNative("C:\\a\\b.txt"), drives.Root('C') / "a" / "b.txt");
  EXPECT_EQ(map.ToWindows(drives.Root('D') / "x" / "y"), "D:\\x\\y");
  EXPECT_EQ(map.ToWindows(drives.Root('C')), "C:\\");
  EXPECT_EQ(map.ToWindows("/definitely/elsewhere"), "");
}

TEST(DriveMap, DriveWhoseRootIsGoneIsNotReady) {
  testing_support::TempDrives drives(/*with_d=*/true);
  auto& map = DriveMap::Current();
  EXPECT_TRUE(map.IsReady('D'));
  // Removing D:'s root leaves D: a known letter but not ready. ToNative then throws
  // kDeviceUnavailable, unlike the kPathNotFound given for unknown letters.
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
  // Volumes take D: and E: in the given order. The trailing slash is dropped, so E:'s root is
  // /mnt/data and its label is "data".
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
  // A path belongs to a drive only when that drive's root is a whole-component prefix of it. The
  // sibling directory whose name merely starts with the home directory's name falls to Z:, as does
  // the home's parent /home.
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
  // Thirty volumes compete for only D: to Y:, which is 22 letters. So v0 to v21 get letters, v22
  // to v29 get none, and Y: is /mnt/v21.
  for (int i = 0; i < 30; ++i) volumes.push_back("/mnt/v" + std::to_string(i));
  DriveMap map = DriveMap::ForMachine("/home/ann", volumes, "/");
  EXPECT_EQ(map.Letters().size(), 24u);  // C:, D: to Y:, Z:
  EXPECT_EQ(map.Root('Y'), fs::path("/mnt/v21"));
  EXPECT_EQ(map.Root('Z'), fs::path("/"));
}

// A mountinfo line for `where` (escaped as the kernel escapes it).
std::string MountLine(int id, const char* device, const std::string& where, const char* type,
                      const char* optional = "") {
  // Fields follow /proc/self/mountinfo order: mount id, a fixed parent id of 1, major:minor
  // device, root "/", mount point, options, optional fields closed by "- ", then type, source and
  // super options. Only spaces are escaped, so a non-empty optional argument must end in its own
  // space, as "shared:5 " does.
  std::string escaped;
  for (char c : where) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
  return std::to_string(id) + " 1 " + device + " / " + escaped + " rw,relatime " + optional + "- " + type +
         " src rw\n";
}

// The expected volumes, in mountinfo order, fall into three groups: mounts under /media or
// /run/media, mounts whose device is a removable disk or lies on a USB path in the fake sysfs, and
// writable directories. The root, system mounts, a cgroup2 mount, a fixed disk, a read-only
// directory, a second mount over one point and an unparsable line add nothing.
TEST(DriveMap, VolumesAreRemovableMediaUserMountsAndWritableMounts) {
  testing_support::TempDrives temp;  // only for its directory
  const fs::path base = temp.Root('C');
  // A fake /sys: sdb's partition is removable, sdc sits on USB, sdd is a fixed disk.
  const fs::path sys = base / "sys";
  // Device numbers name partitions, and each partition directory holds an empty removable file. So
  // the expectation for 8:17 holds only if the flag is read from the parent disk.
  const struct { const char* device; const char* disk; const char* flag; } disks[] = {
      {"8:17", "devices/pci0000:00/0000:00:1f.2/host1/block/sdb", "1"},
      {"8:33", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdc", "0"},
      {"8:49", "devices/pci0000:00/0000:00:1f.2/host2/block/sdd", "0"},
  };
  fs::create_directories(sys / "dev/block");
  for (const auto& d : disks) {
    const fs::path partition = sys / d.disk / (fs::path(d.disk).filename().string() + "1");
    fs::create_directories(partition);
    std::ofstream(sys / d.disk / "removable") << d.flag << "\n";
    std::ofstream(partition / "removable");  // partitions have no flag of their own
    // The link climbs from sys/dev/block back to sys and then descends to the partition, like the
    // relative links sysfs uses.
    fs::create_directory_symlink(fs::path("../..") / fs::relative(partition, sys), sys / "dev/block" / d.device);
  }
  const fs::path writable = base / "my disk";
  fs::create_directories(writable);
  fs::create_directories(base / "kernel");
  // Read-only: a tmpfs mounted so when we are root (who may write anywhere else).
  const fs::path read_only = base / "read-only";
  fs::create_directories(read_only);
  std::optional<testing_support::TmpfsMount> read_only_mount;
  if (geteuid() == 0) {
    read_only_mount.emplace(read_only, /*read_only=*/true);
    if (!read_only_mount->Mounted()) GTEST_SKIP() << read_only_mount->Refusal();
  } else {
    // Without root, dropping the owner's write bit makes the directory unwritable for this
    // process.
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
  }

  const struct { std::string line; std::string volume; } mounts[] = {
      {MountLine(20, "254:0", "/", "ext4"), ""},                                 // Z: already
      {MountLine(21, "0:20", "/proc", "proc"), ""},
      {MountLine(22, "0:23", "/dev/shm", "tmpfs"), ""},                          // writable, but the system's
      {MountLine(23, "0:24", "/run/user/0", "tmpfs"), ""},
      {MountLine(24, "0:25", (base / "kernel").string(), "cgroup2"), ""},
      {MountLine(25, "8:18", "/media/ann/USB STICK", "vfat", "shared:5 "), "/media/ann/USB STICK"},
      {MountLine(26, "8:50", "/run/media/bob/CARD", "exfat"), "/run/media/bob/CARD"},
      {MountLine(27, "8:17", "/srv/stick", "vfat"), "/srv/stick"},               // removable disk
      {MountLine(28, "8:33", "/srv/usb-disk", "ext4"), "/srv/usb-disk"},         // on USB
      {MountLine(29, "8:49", "/srv/fixed", "ext4"), ""},                         // neither, nor writable
      {MountLine(30, "0:40", writable.string(), "ext4"), writable.string()},
      {MountLine(31, "0:41", writable.string(), "tmpfs"), ""},                   // mounted over: still one
      {MountLine(32, "0:42", read_only.string(), "tmpfs"), ""},
      {"garbage line\n", ""},
  };
  std::string mountinfo;
  std::vector<fs::path> expected;
  for (const auto& m : mounts) {
    mountinfo += m.line;
    if (!m.volume.empty()) expected.emplace_back(m.volume);
  }
  EXPECT_EQ(DriveMap::VolumesIn(mountinfo, sys), expected);
}

// SetVolumes returns whether the drives changed. A mapped volume keeps its letter, and newcomers
// take the lowest free letter from D:. When the current drive's volume leaves, the current drive
// falls back to C:. Home, the root and a path differing only by a trailing slash add nothing, so
// the fifth step reports no change.
TEST(DriveMap, VolumesKeepTheirLettersWhileOthersComeAndGo) {
  DriveMap map = DriveMap::ForMachine("/home/ann", {"/media/a", "/media/b"}, "/home/ann");
  map.SetCurrentDrive('E');
  struct Step {
    std::vector<fs::path> volumes;
    bool changed;
    std::vector<std::pair<char, const char*>> drives;  // the volume drives after it
    char current;
  };
  const Step steps[] = {
      {{"/media/a", "/media/b"}, false, {{'D', "/media/a"}, {'E', "/media/b"}}, 'E'},
      {{"/media/b"}, true, {{'E', "/media/b"}}, 'E'},                                // b keeps E:
      {{"/media/c", "/media/b"}, true, {{'D', "/media/c"}, {'E', "/media/b"}}, 'E'},  // lowest free
      // The current one left, and a newcomer takes its letter.
      {{"/media/c", "/media/d/"}, true, {{'D', "/media/c"}, {'E', "/media/d"}}, 'C'},
      {{"/home/ann", "/", "/media/c", "/media/d"}, false, {{'D', "/media/c"}, {'E', "/media/d"}}, 'C'},
      {{}, true, {}, 'C'},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const Step& step = steps[i];
    EXPECT_EQ(map.SetVolumes(step.volumes), step.changed);
    std::vector<char> letters{'C', 'Z'};
    for (const auto& [letter, root] : step.drives) {
      letters.push_back(letter);
      EXPECT_EQ(map.Root(letter), fs::path(root)) << letter;
      EXPECT_EQ(map.Label(letter), fs::path(root).filename().string()) << letter;
    }
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(map.Letters(), letters);
    EXPECT_EQ(map.CurrentDrive(), step.current);
  }
}

// On an explicit map, volumes go after the existing letters, so /media/x gets E:, and /d is
// skipped as D:'s root. Clearing the volumes removes only E:, leaving D: and the current drive
// untouched.
TEST(DriveMap, VolumesNeverDisturbTheOtherDrives) {
  DriveMap map({{'C', "/c"}, {'D', "/d"}}, 'D');
  EXPECT_TRUE(map.SetVolumes({"/media/x", "/d"}));  // "/d" is D: already
  EXPECT_EQ(map.Letters(), (std::vector<char>{'C', 'D', 'E'}));
  EXPECT_EQ(map.Root('E'), fs::path("/media/x"));
  EXPECT_TRUE(map.SetVolumes({}));
  EXPECT_EQ(map.Letters(), (std::vector<char>{'C', 'D'}));
  EXPECT_EQ(map.Root('D'), fs::path("/d"));
  EXPECT_EQ(map.CurrentDrive(), 'D');
}

// Sets an environment variable and the current directory for one test, and puts both back.
class ProcessState {
 public:
  // The optional tells an unset HOME from one set to an empty string, so the destructor can
  // restore either.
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

// With HOME set and the working directory inside it, C: is that home and the current directory is
// C:\Documents. The home is made canonical since the expectations compare paths exactly.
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

  // With HOME unset, the home comes from the password entry for the real user id. A working
  // directory of / lies outside it, so Z: becomes current at its root.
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
