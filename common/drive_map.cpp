#include "common/drive_map.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/failure.h"

namespace common {
namespace fs = std::filesystem;

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> SplitParts(std::string_view text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (IsSeparator(c)) {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// Folds "." and ".." as Windows does: lexically, never above the root.
std::vector<std::string> Fold(const std::vector<std::string>& parts) {
  std::vector<std::string> folded;
  for (const auto& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!folded.empty()) folded.pop_back();
      continue;
    }
    folded.push_back(part);
  }
  return folded;
}

std::string Join(char letter, const std::vector<std::string>& parts) {
  std::string path{letter, ':', '\\'};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += '\\';
    path += parts[i];
  }
  return path;
}

// Mount points of removable and mounted volumes, in /proc/mounts order.
std::vector<fs::path> MountedVolumes() {
  std::vector<fs::path> volumes;
  std::ifstream mounts("/proc/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, where;
    fields >> device >> where;
    for (const char* prefix : {"/media/", "/run/media/", "/mnt/"}) {
      if (where.rfind(prefix, 0) == 0) {
        volumes.emplace_back(where);
        break;
      }
    }
  }
  return volumes;
}

std::unique_ptr<DriveMap>& Installed() {
  static std::unique_ptr<DriveMap> map;
  return map;
}

}  // namespace

DriveMap::DriveMap(std::map<char, fs::path> roots, char current_drive)
    : current_drive_(Upper(current_drive)) {
  for (auto& [letter, root] : roots) {
    fs::path normal = root.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    roots_[Upper(letter)] = normal;
    current_dirs_[Upper(letter)] = std::string{Upper(letter), ':', '\\'};
  }
}

DriveMap DriveMap::ForThisMachine() {
  std::map<char, fs::path> roots{{'C', fs::path("/")}};
  char next = 'D';
  for (const auto& volume : MountedVolumes()) {
    if (next > 'Z') break;
    roots[next++] = volume;
  }
  DriveMap map(roots, 'C');
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) {
    std::string here = map.ToWindows(cwd);
    if (!here.empty()) {
      map.current_drive_ = here[0];
      map.current_dirs_[here[0]] = here;
    }
  }
  return map;
}

DriveMap& DriveMap::Current() {
  auto& map = Installed();
  if (!map) map = std::make_unique<DriveMap>(ForThisMachine());
  return *map;
}

void DriveMap::Install(DriveMap map) { Installed() = std::make_unique<DriveMap>(std::move(map)); }

std::vector<char> DriveMap::Letters() const {
  std::vector<char> letters;
  for (const auto& entry : roots_) letters.push_back(entry.first);
  return letters;
}

bool DriveMap::Has(char letter) const { return roots_.count(Upper(letter)) != 0; }

bool DriveMap::IsReady(char letter) const {
  auto it = roots_.find(Upper(letter));
  if (it == roots_.end()) return false;
  std::error_code ec;
  return fs::is_directory(it->second, ec);
}

fs::path DriveMap::Root(char letter) const {
  auto it = roots_.find(Upper(letter));
  if (it == roots_.end()) {
    throw Failure(kPathNotFound, std::string("There is no drive ") + Upper(letter) + ":");
  }
  return it->second;
}

void DriveMap::SetCurrentDrive(char letter) {
  if (!Has(letter)) throw Failure(kPathNotFound, std::string("There is no drive ") + Upper(letter) + ":");
  current_drive_ = Upper(letter);
}

std::string DriveMap::CurrentDir(char letter) const {
  auto it = current_dirs_.find(Upper(letter));
  if (it == current_dirs_.end()) return std::string{Upper(letter), ':', '\\'};
  return it->second;
}

void DriveMap::ChangeDir(std::string_view path) {
  std::string full = FullPath(path);
  std::error_code ec;
  if (!fs::is_directory(ToNative(full), ec)) {
    throw Failure(kPathNotFound, "Path not found: " + full);
  }
  current_dirs_[full[0]] = full;
}

std::string DriveMap::FullPath(std::string_view path) const {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    throw Failure(kPathNotFound, "Network paths are not supported: " + std::string(path));
  }
  char letter = current_drive_;
  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    if (!IsLetter(path[0])) throw Failure(kPathNotFound, "Bad path: " + std::string(path));
    letter = Upper(path[0]);
    rest = path.substr(2);
  }
  if (!Has(letter)) {
    throw Failure(kPathNotFound, std::string("There is no drive ") + letter + ":");
  }
  std::vector<std::string> parts;
  if (rest.empty() || !IsSeparator(rest[0])) {
    // Relative to the drive's current directory.
    parts = SplitParts(std::string_view(CurrentDir(letter)).substr(2));
  }
  for (auto& part : SplitParts(rest)) parts.push_back(std::move(part));
  return Join(letter, Fold(parts));
}

fs::path DriveMap::ToNative(std::string_view path) const {
  std::string full = FullPath(path);
  char letter = full[0];
  if (!IsReady(letter)) {
    throw Failure(kDeviceUnavailable, std::string("Drive ") + letter + ": is not ready");
  }
  fs::path native = roots_.at(letter);
  for (auto& part : SplitParts(std::string_view(full).substr(2))) native /= part;
  return native;
}

std::string DriveMap::ToWindows(const fs::path& native) const {
  fs::path target = native.lexically_normal();
  char best = 0;
  size_t best_depth = 0;
  fs::path best_rest;
  for (const auto& [letter, root] : roots_) {
    fs::path rel = target.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") continue;
    size_t depth = std::distance(root.begin(), root.end());
    if (best == 0 || depth > best_depth) {
      best = letter;
      best_depth = depth;
      best_rest = rel;
    }
  }
  if (best == 0) return {};
  std::vector<std::string> parts;
  for (const auto& part : best_rest) {
    if (part != "." && !part.empty()) parts.push_back(part.string());
  }
  return Join(best, parts);
}

}  // namespace common
