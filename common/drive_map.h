#pragma once
// Windows-form paths ("C:\data\a.zip") are what every window and the engine
// speak; this map is the one place that turns them into native paths and back.
// It also keeps a current directory per drive, as Windows does, so relative
// ("notes.txt") and drive-relative ("C:notes.txt") forms resolve the same way.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class DriveMap {
 public:
  // Drive letters are upper case here; lookups accept either case.
  DriveMap(std::map<char, std::filesystem::path> roots, char current_drive);

  // C: is the file-system root; removable and mounted volumes (under /media,
  // /run/media and /mnt) get the next free letters from D:. The current drive
  // and its directory come from the process's current directory.
  static DriveMap ForThisMachine();

  // The process-wide map. Tests install one whose drives are temporary directories.
  static DriveMap& Current();
  static void Install(DriveMap map);

  std::vector<char> Letters() const;
  bool Has(char letter) const;
  // A drive whose root is gone (or is no directory) is not ready.
  bool IsReady(char letter) const;
  std::filesystem::path Root(char letter) const;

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
  std::map<char, std::filesystem::path> roots_;
  std::map<char, std::string> current_dirs_;  // Windows form, per drive
  char current_drive_;
};

}  // namespace common
