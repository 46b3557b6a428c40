#include "common/drive_map.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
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

// Undoes mountinfo's "\ooo" escapes of blanks, newlines and backslashes in names.
std::string Unescape(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + i + 1, field.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
      text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

std::vector<std::string_view> SplitBlanks(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

bool Under(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path.rfind(dir, 0) == 0 && path[dir.size()] == '/';
}

// The kernel's own file systems, never a place for the user's files.
bool IsKernelFileSystem(std::string_view type) {
  static constexpr std::string_view kTypes[] = {
      "proc",     "sysfs",   "devtmpfs", "devpts",    "cgroup",      "cgroup2",  "securityfs",
      "debugfs",  "tracefs", "pstore",   "bpf",       "mqueue",      "hugetlbfs", "configfs",
      "fusectl",  "autofs",  "nsfs",     "efivarfs",  "binfmt_misc", "rpc_pipefs", "selinuxfs"};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

bool IsSystemPlace(std::string_view where) {
  for (std::string_view dir : {"/proc", "/sys", "/dev", "/run"}) {
    if (where == dir || Under(where, dir)) return true;
  }
  return false;
}

// What /sys says of the block device `major_minor`: removable, or on USB. A
// partition's flag is its disk's.
bool IsRemovableDevice(const fs::path& sys_root, std::string_view major_minor) {
  std::error_code ec;
  const fs::path device = fs::canonical(sys_root / "dev" / "block" / std::string(major_minor), ec);
  if (ec) return false;
  for (const fs::path& dir : {device, device.parent_path()}) {
    std::ifstream flag(dir / "removable");
    char c = 0;
    if (flag >> c && c == '1') return true;
  }
  for (const auto& part : device) {
    if (part.string().rfind("usb", 0) == 0) return true;
  }
  return false;
}

bool IsWritableDirectory(const fs::path& where) {
  std::error_code ec;
  return ::access(where.c_str(), W_OK) == 0 && fs::is_directory(where, ec);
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
  return ForMachine(home, MachineVolumes(), cwd);
}

DriveMap DriveMap::ForMachine(const fs::path& home, const std::vector<fs::path>& volumes,
                              const fs::path& current_dir) {
  DriveMap map({{'C', home}, {'Z', fs::path("/")}}, 'C', {{'C', "home"}, {'Z', "/"}});
  map.SetVolumes(volumes);
  std::string here = map.OnDrive('C', current_dir);
  if (here.empty()) {
    map.current_drive_ = 'Z';
    here = map.OnDrive('Z', current_dir);
  }
  map.current_dirs_[map.current_drive_] = here;
  return map;
}

std::vector<fs::path> DriveMap::VolumesIn(std::string_view mountinfo, const fs::path& sys_root) {
  std::vector<fs::path> volumes;
  size_t at = 0;
  while (at < mountinfo.size()) {
    size_t end = mountinfo.find('\n', at);
    if (end == std::string_view::npos) end = mountinfo.size();
    const std::vector<std::string_view> fields = SplitBlanks(mountinfo.substr(at, end - at));
    at = end + 1;
    // id parent major:minor root mount-point options [optional...] - type source options
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 2) continue;
    const std::string where = Unescape(fields[4]);
    const std::string_view type = *(dash + 1);
    if (where.empty() || where[0] != '/' || where == "/") continue;
    if (IsKernelFileSystem(type)) continue;
    const bool user_mount = Under(where, "/media") || Under(where, "/run/media");
    if (!user_mount && IsSystemPlace(where)) continue;
    if (!user_mount && !IsRemovableDevice(sys_root, fields[2]) && !IsWritableDirectory(where)) continue;
    fs::path root = fs::path(where).lexically_normal();
    if (!root.has_filename()) root = root.parent_path();
    // A place mounted over again is still one drive.
    if (std::find(volumes.begin(), volumes.end(), root) == volumes.end()) volumes.push_back(root);
  }
  return volumes;
}

std::vector<fs::path> DriveMap::MachineVolumes() {
  std::ifstream file("/proc/self/mountinfo");
  std::stringstream text;
  text << file.rdbuf();
  return VolumesIn(text.str(), "/sys");
}

bool DriveMap::SetVolumes(const std::vector<fs::path>& volumes) {
  std::vector<fs::path> wanted;
  for (const auto& volume : volumes) {
    fs::path root = volume.lexically_normal();
    if (!root.has_filename() && root != root.root_path()) root = root.parent_path();
    const bool taken = std::any_of(roots_.begin(), roots_.end(), [&](const auto& drive) {
      return drive.second == root && volumes_.count(drive.first) == 0;
    });
    if (!taken && std::find(wanted.begin(), wanted.end(), root) == wanted.end()) wanted.push_back(root);
  }
  bool changed = false;
  for (auto it = volumes_.begin(); it != volumes_.end();) {
    if (std::find(wanted.begin(), wanted.end(), it->second) != wanted.end()) {
      ++it;
      continue;
    }
    const char letter = it->first;
    roots_.erase(letter);
    labels_.erase(letter);
    current_dirs_.erase(letter);
    if (current_drive_ == letter) current_drive_ = Has('C') || roots_.empty() ? 'C' : roots_.begin()->first;
    it = volumes_.erase(it);
    changed = true;
  }
  for (const auto& root : wanted) {
    const bool known = std::any_of(volumes_.begin(), volumes_.end(),
                                   [&](const auto& volume) { return volume.second == root; });
    if (known) continue;
    char letter = 'D';
    while (letter < 'Z' && Has(letter)) ++letter;
    if (letter == 'Z') break;  // every letter is taken
    roots_[letter] = root;
    labels_[letter] = root.filename().string();
    current_dirs_[letter] = std::string{letter, ':', '\\'};
    volumes_[letter] = root;
    changed = true;
  }
  return changed;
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
