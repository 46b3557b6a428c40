#include "engine/item_spec.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

#include "common/drive_map.h"
#include "common/failure.h"
#include "common/path_text.h"
#include "common/wildcard.h"

namespace engine {

namespace {

std::string Folded(std::string text) {
  for (char& c : text) c = common::Lower(c);
  return text;
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// Stored names are the Windows path without "X:\", with "/" between parts.
std::string EntryPrefix(const std::string& windows_dir) {
  std::string rest = windows_dir.size() > 3 ? windows_dir.substr(3) : std::string();
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (!rest.empty()) rest += '/';
  return rest;
}

std::string Join(const std::string& windows_dir, const std::string& name) {
  return windows_dir.back() == '\\' ? windows_dir + name : windows_dir + "\\" + name;
}

FileIdentity IdentityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The files of one directory that `pattern` matches (every visible one when empty).
std::vector<ItemFile> ListDirectory(const std::string& windows_dir, const std::string& pattern,
                                    const std::optional<FileIdentity>& skip, const std::string& item,
                                    const common::DriveMap& drives) {
  std::filesystem::path native = drives.ToNative(windows_dir);
  std::unique_ptr<DIR, DirCloser> dir(opendir(native.c_str()));
  if (!dir) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      throw common::Failure(common::kNothingToAdd,
                            "Nothing to add: the directory " + windows_dir + " does not exist");
    }
    throw common::FailureFromErrno(error, "Cannot list the directory", windows_dir);
  }
  bool take_hidden = !pattern.empty() && pattern[0] == '.';
  std::string prefix = EntryPrefix(windows_dir);
  std::vector<ItemFile> files;
  for (;;) {
    errno = 0;
    dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0) throw common::FailureFromErrno(errno, "Cannot list the directory", windows_dir);
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name[0] == '.' && !take_hidden) continue;
    if (!pattern.empty() && !MatchesWildcard(pattern, name)) continue;
    ItemFile file;
    file.native = native / name;
    // Links are followed; dangling ones and anything not a regular file are passed over.
    if (stat(file.native.c_str(), &file.info) != 0 || !S_ISREG(file.info.st_mode)) continue;
    if (skip && IdentityOf(file.info) == *skip) continue;
    file.windows_path = Join(windows_dir, name);
    file.entry_name = prefix + name;
    files.push_back(std::move(file));
  }

  // Case-insensitive name order, as a Windows directory lists; std::string
  // compares bytes as unsigned, so UTF-8 names follow the ASCII ones.
  std::sort(files.begin(), files.end(), [](const ItemFile& a, const ItemFile& b) {
    return std::make_pair(Folded(a.entry_name), std::cref(a.entry_name)) <
           std::make_pair(Folded(b.entry_name), std::cref(b.entry_name));
  });
  if (files.empty()) {
    throw common::Failure(common::kNothingToAdd, pattern.empty()
                                                     ? "Nothing to add: the directory " + windows_dir +
                                                           " holds no files"
                                                     : "Nothing to add: no file matches " + item);
  }
  return files;
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (common::WildcardMatch(pattern, name)) return true;
  // "name.*" also takes "name" with no extension, as on the Windows command line.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return common::WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

std::vector<ItemFile> ExpandItem(std::string_view item, const std::optional<FileIdentity>& skip,
                                 const common::DriveMap& drives) {
  if (item.find_first_not_of(' ') == std::string_view::npos) {
    throw common::Failure(common::kNothingToAdd, "Nothing to add: no file or directory was named");
  }
  std::string full = drives.FullPath(item);
  size_t cut = full.rfind('\\');
  std::string last = full.substr(cut + 1);
  if (HasWildcard(last)) {
    std::string dir = full.substr(0, cut);
    if (dir.size() == 2) dir += '\\';  // "C:" is the root
    return ListDirectory(dir, last, skip, full, drives);
  }

  ItemFile file;
  file.native = drives.ToNative(full);
  if (stat(file.native.c_str(), &file.info) != 0) {
    throw common::Failure(common::kNothingToAdd, "Nothing to add: " + full + " was not found");
  }
  if (S_ISDIR(file.info.st_mode)) return ListDirectory(full, "", skip, full, drives);
  if (!S_ISREG(file.info.st_mode)) {
    throw common::Failure(common::kNothingToAdd, "Nothing to add: " + full + " is not a regular file");
  }
  if (skip && IdentityOf(file.info) == *skip) {
    throw common::Failure(common::kNothingToAdd,
                          "Nothing to add: " + full + " is the archive being written");
  }
  file.windows_path = full;
  file.entry_name = EntryPrefix(full.substr(0, cut)) + last;
  return {file};
}

}  // namespace engine
