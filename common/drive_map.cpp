#include "common/drive_map.h"

#include <mntent.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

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
  std::unique_ptr<FILE, int (*)(FILE*)> mounts(setmntent("/proc/mounts", "r"), endmntent);
  if (!mounts) return volumes;
  struct mntent entry;
  char fields[4096];  // getmntent_r undoes the "\ooo" escapes of blanks and backslashes in names
  while (getmntent_r(mounts.get(), &entry, fields, sizeof fields)) {
    const std::string_view where = entry.mnt_dir;
    for (const char* prefix : {"/media/", "/run/media/", "/mnt/"}) {
      if (where.rfind(prefix, 0) == 0) {
        volumes.emplace_back(where);
        break;
      }
    }
  }
  return volumes;
}

// $HOME when set to an absolute path, else the password database's entry.
fs::path HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir == '/') {
    return entry->pw_dir;
  }
  return "/";
}

std::unique_ptr<DriveMap>& Installed() {
  static std::unique_ptr<DriveMap> map;
  return map;
}

}  // namespace

DriveMap::DriveMap(std::map<char, fs::path> roots, char current_drive, std::map<char, std::string> labels)
    : current_drive_(Upper(current_drive)) {
  for (auto& [letter, label] : labels) labels_[Upper(letter)] = std::move(label);
  for (auto& [letter, root] : roots) {
    fs::path normal = root.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    roots_[Upper(letter)] = normal;
    current_dirs_[Upper(letter)] = std::string{Upper(letter), ':', '\\'};
  }
}

DriveMap DriveMap::ForThisMachine() {
  fs::path home = HomeDirectory();
  std::error_code ec;
  // The current directory comes back with links resolved; so must the home
  // directory, or a home reached through a link would never hold it.
  fs::path real_home = fs::weakly_canonical(home, ec);
  if (!ec) home = real_home;
  fs::path cwd = fs::current_path(ec);
  if (ec) cwd = home;  // removed while we ran
  return ForMachine(home, MountedVolumes(), cwd);
}

DriveMap DriveMap::ForMachine(const fs::path& home, const std::vector<fs::path>& volumes,
                              const fs::path& current_dir) {
  std::map<char, fs::path> roots{{'C', home}, {'Z', fs::path("/")}};
  std::map<char, std::string> labels{{'C', "home"}, {'Z', "/"}};
  char next = 'D';
  for (const auto& volume : volumes) {
    if (next == 'Z') break;
    fs::path root = volume.lexically_normal();
    if (!root.has_filename()) root = root.parent_path();
    labels[next] = root.filename().string();
    roots[next++] = root;
  }
  DriveMap map(roots, 'C', labels);
  std::string here = map.OnDrive('C', current_dir);
  if (here.empty()) {
    map.current_drive_ = 'Z';
    here = map.OnDrive('Z', current_dir);
  }
  map.current_dirs_[map.current_drive_] = here;
  return map;
}

DriveMap& DriveMap::Current() {
  auto& map = Installed();
  if (!map) map = std::make_unique<DriveMap>(ForThisMachine());
  return *map;
}

std::shared_ptr<const DriveMap> DriveMap::Snapshot() { return std::make_shared<const DriveMap>(Current()); }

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

std::string DriveMap::Label(char letter) const {
  auto it = labels_.find(Upper(letter));
  return it == labels_.end() ? std::string() : it->second;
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
  for (const auto& [letter, root] : roots_) {
    if (OnDrive(letter, target).empty()) continue;
    size_t depth = std::distance(root.begin(), root.end());
    if (best == 0 || depth > best_depth) {
      best = letter;
      best_depth = depth;
    }
  }
  return best == 0 ? std::string() : OnDrive(best, target);
}

std::string DriveMap::OnDrive(char letter, const fs::path& native) const {
  const fs::path& root = roots_.at(letter);
  fs::path rel = native.lexically_normal().lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return {};
  std::vector<std::string> parts;
  for (const auto& part : rel) {
    if (part != "." && !part.empty()) parts.push_back(part.string());
  }
  return Join(letter, parts);
}

}  // namespace common
