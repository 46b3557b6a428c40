#pragma once
// A fixture piece that maps drives onto fresh temporary directories, so tests
// speak Windows-form paths against the real file system.

#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

class TempDrives {
 public:
  // C: (and D: when `with_d`) become empty temporary directories; C: is current.
  explicit TempDrives(bool with_d = false);
  ~TempDrives();
  TempDrives(const TempDrives&) = delete;
  TempDrives& operator=(const TempDrives&) = delete;

  std::filesystem::path Root(char letter = 'C') const;
  // Native path of a Windows-form path on these drives.
  std::filesystem::path Native(const std::string& windows_path) const;
  // Removes drive D:'s root, making it "not ready".
  void UnplugD();

 private:
  std::filesystem::path base_;
};

// Writes `contents` to `path`, creating parent directories.
void WriteFile(const std::filesystem::path& path, const std::string& contents);
std::string ReadFile(const std::filesystem::path& path);
// Every regular file below `dir`, by its path relative to `dir`, with its contents.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& dir);

}  // namespace testing_support
