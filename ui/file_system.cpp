#include "ui/file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "common/drive_map.h"
#include "common/failure.h"

namespace ui {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// "c:" alone, or followed by a blank and a volume label, as the drive list reads.
bool IsDriveText(std::string_view text) {
  if (text.size() < 2 || !IsDriveLetter(text[0]) || text[1] != ':') return false;
  return text.size() == 2 || text[2] == ' ';
}

// The last part of a Windows path as typed, without folding "." or "..", so
// that "C:\data\" names the empty name and not C:\data.
std::string_view LastPart(std::string_view path) {
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') path.remove_prefix(2);
  size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Windows keeps these device names in every directory, with or without an extension.
bool IsDeviceName(std::string_view name) {
  std::string stem = Upper(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::array<const char*, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : kDevices) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

bool IsAllowedName(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32) return false;
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
  }
  return !IsDeviceName(name);
}

void ChangeDirectory(std::string_view path) {
  auto& drives = common::DriveMap::Current();
  drives.ToNative(path);  // a drive that is not ready fails here with 68
  drives.ChangeDir(path);
}

void MakeDirectory(std::string_view path) {
  std::string_view name = LastPart(path);
  if (!IsAllowedName(name)) {
    throw common::Failure(common::kPathFileAccessError,
                          "Path/File access error: \"" + std::string(name) + "\" is not an allowed name");
  }
  auto& drives = common::DriveMap::Current();
  std::string full = drives.FullPath(path);
  std::filesystem::path native = drives.ToNative(full);
  if (::mkdir(native.c_str(), 0777) == 0) return;
  int error = errno;
  if (error == EEXIST) {
    throw common::Failure(common::kPathFileAccessError, "Path/File access error: " + full + " already exists");
  }
  if (error == ENOENT || error == ENOTDIR) {
    throw common::Failure(common::kPathNotFound, "Path not found: the parent of " + full + " does not exist");
  }
  throw common::FailureFromErrno(error, "Cannot make the directory", full);
}

std::string FindNormalFile(std::string_view path) {
  auto& drives = common::DriveMap::Current();
  std::filesystem::path native = drives.ToNative(path);
  if (!path.empty() && IsSeparator(path.back())) return {};
  std::string name = native.filename().string();
  if (name.empty() || name[0] == '.') return {};
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return name;
}

std::string ResolveListDirectory(std::string_view text) {
  auto& drives = common::DriveMap::Current();
  bool drive_text = IsDriveText(text);
  if (drive_text && !drives.Has(text[0])) {
    throw common::Failure(common::kDeviceUnavailable, "Device unavailable: " + std::string(text.substr(0, 2)));
  }
  std::string full = drive_text ? drives.CurrentDir(text[0]) : drives.FullPath(text);
  std::filesystem::path native = drives.ToNative(full);
  std::error_code ec;
  if (!std::filesystem::is_directory(native, ec)) {
    throw common::Failure(common::kPathNotFound, "Path not found: " + full);
  }
  return full;
}

bool IsWindowsFormName(std::string_view name) {
  if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':') return true;
  return name.find('\\') != std::string_view::npos;
}

std::filesystem::path TypedNameToNative(std::string_view name, const std::filesystem::path& folder) {
  common::DriveMap drives = common::DriveMap::Current();  // a copy: the folder is the dialog's, not the program's
  std::string here = drives.ToWindows(folder);
  if (!here.empty()) {
    try {
      drives.ChangeDir(here);
      drives.SetCurrentDrive(here[0]);
    } catch (const common::Failure&) {
      // A folder gone meanwhile: relative names follow the map's own current directory.
    }
  }
  return drives.ToNative(drives.FullPath(name));
}

std::vector<QString> ListEntries(std::string_view dir, EntryKind kind) {
  std::filesystem::path native = common::DriveMap::Current().ToNative(dir);
  std::vector<std::pair<QString, QString>> found;  // case-folded key, name
  std::error_code ec;
  std::filesystem::directory_iterator it(native, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code type_ec;
    bool wanted = kind == EntryKind::kDirectory ? it->is_directory(type_ec) : it->is_regular_file(type_ec);
    if (!wanted) continue;
    QString text = QString::fromStdString(name);
    found.emplace_back(text.toCaseFolded(), text);
  }
  if (ec) throw common::FailureFromErrno(ec.value(), "Cannot read the directory", std::string(dir));
  std::sort(found.begin(), found.end());
  std::vector<QString> names;
  names.reserve(found.size());
  for (auto& entry : found) names.push_back(std::move(entry.second));
  return names;
}

}  // namespace ui
