#pragma once
// Windows-form paths ("C:\data\a.zip") are what every window and the engine
// speak; this map is the one place that turns them into native paths and back.
// It also keeps a current directory per drive, as Windows does, so relative
// ("notes.txt") and drive-relative ("C:notes.txt") forms resolve the same way.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class DriveMap {
 public:
  // Drive letters are upper case here; lookups accept either case. A label
  // tells the user what a drive is; drives without one show the letter alone.
  DriveMap(std::map<char, std::filesystem::path> roots, char current_drive,
           std::map<char, std::string> labels = {});

  // C: is the user's home directory and Z: the file-system root, so that the
  // first drive a window offers is one the user may write to; this machine's
  // volumes (MachineVolumes) get the free letters from D:. The current drive is C: when the process's current directory lies
  // inside the home directory, else Z:, and that directory is its current one.
  // The home directory is $HOME, or the password database's entry when unset.
  static DriveMap ForThisMachine();
  // The same map from its parts: the home directory, the volumes' mount
  // points, the current directory (all absolute).
  static DriveMap ForMachine(const std::filesystem::path& home,
                             const std::vector<std::filesystem::path>& volumes,
                             const std::filesystem::path& current_dir);

  // The mount points that become drives, in mount order, from text in the
  // form of /proc/self/mountinfo: removable media (as `sys_root`/dev/block
  // tells of the device: its disk's removable flag, or a disk on USB), mounts
  // under /media and /run/media, and other directories the user may write to
  // that are mounted. The file-system root and the kernel's own file systems
  // and places (/proc, /sys, /dev, /run) never are.
  static std::vector<std::filesystem::path> VolumesIn(std::string_view mountinfo,
                                                      const std::filesystem::path& sys_root);
  // This machine's, from /proc/self/mountinfo and /sys.
  static std::vector<std::filesystem::path> MachineVolumes();

  // Makes `volumes` the map's volume drives. A volume still mounted keeps its
  // letter, one gone loses its drive (the current drive becomes C: when it was
  // that one), and a new one takes the lowest free letter from D: (never Z:).
  // Drives that are not volumes stay as they are, and a volume at one of their
  // roots is left out. True when the drives changed.
  bool SetVolumes(const std::vector<std::filesystem::path>& volumes);

  // The process-wide map. Tests install one whose drives are temporary directories.
  // The GUI thread alone reads and changes it (a watcher there follows the
  // mounts, changing it in place); other threads get a snapshot.
  static DriveMap& Current();
  static void Install(DriveMap map);
  // An unchanging copy of the process-wide map as it is now, for a request
  // that runs on another thread. Take it on the GUI thread.
  static std::shared_ptr<const DriveMap> Snapshot();

  std::vector<char> Letters() const;
  bool Has(char letter) const;
  // A drive whose root is gone (or is no directory) is not ready.
  bool IsReady(char letter) const;
  std::filesystem::path Root(char letter) const;
  // "home", "/", a volume's name; "" when the drive has none.
  std::string Label(char letter) const;

  char CurrentDrive() const { return current_drive_; }
  void SetCurrentDrive(char letter);
  // The drive's current directory in Windows form: "C:\" at the root, else "C:\data".
  std::string CurrentDir(char letter) const;
  // Makes `path` (any form) the current directory of its drive; the current
  // drive stays as it is. Fails with 76 when it is not a reachable directory.
  void ChangeDir(std::string_view path);

  // Absolute Windows form of `path`: separators made "\", "." and ".." folded,
  // relative and drive-relative forms resolved. No final "\" except at a root.
  // Fails with 76 for UNC paths and unknown drives.
  std::string FullPath(std::string_view path) const;
  // Native path for a Windows-form path. Fails with 68 when the drive is not ready.
  std::filesystem::path ToNative(std::string_view path) const;
  // Windows form of a native absolute path, on the drive with the longest
  // matching root; empty when no drive holds it.
  std::string ToWindows(const std::filesystem::path& native) const;

 private:
  // Windows form of `native` on drive `letter`, or "" when the drive does not hold it.
  std::string OnDrive(char letter, const std::filesystem::path& native) const;

  std::map<char, std::filesystem::path> roots_;
  std::map<char, std::string> current_dirs_;  // Windows form, per drive
  std::map<char, std::string> labels_;
  std::map<char, std::filesystem::path> volumes_;  // the drives SetVolumes keeps
  char current_drive_;
};

}  // namespace common
