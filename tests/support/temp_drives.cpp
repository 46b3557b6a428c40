#include "tests/support/temp_drives.h"

#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "common/drive_map.h"

namespace testing_support {
namespace fs = std::filesystem;

TempDrives::TempDrives(bool with_d) {
  std::string pattern = (fs::temp_directory_path() / "tarvo-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  base_ = pattern;
  std::map<char, fs::path> roots{{'C', base_ / "C"}};
  fs::create_directory(base_ / "C");
  if (with_d) {
    fs::create_directory(base_ / "D");
    roots['D'] = base_ / "D";
  }
  common::DriveMap::Install(common::DriveMap(roots, 'C'));
}

TempDrives::~TempDrives() {
  std::error_code ec;
  // Tests may leave read-only directories behind; make them removable again.
  for (auto it = fs::recursive_directory_iterator(base_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(base_, ec);
  common::DriveMap::Install(common::DriveMap::ForThisMachine());
}

fs::path TempDrives::Root(char letter) const { return base_ / std::string(1, letter); }

fs::path TempDrives::Native(const std::string& windows_path) const {
  return common::DriveMap::Current().ToNative(windows_path);
}

void TempDrives::UnplugD() { fs::remove_all(base_ / "D"); }

void WriteFile(const fs::path& path, const std::string& contents) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> FilesBelow(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    if (item.is_regular_file()) files[fs::relative(item.path(), dir).string()] = ReadFile(item.path());
  }
  return files;
}

}  // namespace testing_support
