#include "engine/archive/entry_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/failure.h"
#include "common/path_text.h"

namespace engine {

namespace {

[[noreturn]] void Unsafe(const std::string& name, const std::string& why) {
  throw common::Failure(common::kUnsafeEntryName,
                        "The entry " + QuotedName(name) + " " + why + "; nothing was written for it.");
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

namespace {

// The parts of `name` split at "/" and, when `backslash` is true, at "\\"
// too. What could lead out of the destination is dropped: a drive prefix,
// leading separators (an absolute or UNC path) and ".." parts; `dropped`
// says whether any was there.
EntryPath Split(const std::string& name, bool backslash, bool& dropped) {
  auto separates = [backslash](char c) { return c == '/' || (backslash && c == '\\'); };
  EntryPath path;
  path.is_directory = separates(name.back());
  std::size_t start = 0;
  if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':') start = 2, dropped = true;
  if (start < name.size() && IsSeparator(name[start])) dropped = true;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !separates(name[end])) ++end;
    std::string part = name.substr(start, end - start);
    if (part == "..") {
      dropped = true;
    } else if (!part.empty() && part != ".") {
      // "a//b" and "a/./b" name the same file as "a/b".
      path.parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  // Nothing left ("..", "C:", "/"): the destination itself, which is there already.
  if (path.parts.empty()) path.is_directory = true;
  return path;
}

}  // namespace

EntryPath CheckedEntryPath(const std::string& name, bool backslash_separates) {
  if (name.empty()) Unsafe(name, "has an empty name");
  if (name.find('\0') != std::string::npos) Unsafe(name, "has a name with a NUL character");
  // Read with "\\" as a separator first: a name from Unix that would lead
  // out on Windows is cleaned as it would be there.
  bool dropped = false;
  EntryPath path = Split(name, true, dropped);
  if (!backslash_separates && !dropped) path = Split(name, false, dropped);
  return path;
}

std::string QuotedName(std::string_view name) { return "\"" + common::ControlsEscaped(name) + "\""; }

std::string ShownPath(const std::string& shown_root, const std::vector<std::string>& parts, size_t count) {
  std::string shown = shown_root;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (shown.empty() || shown.back() != '\\') shown += '\\';
    shown += parts[i];
  }
  return shown;
}

UniqueFd OpenDestination(const std::string& native_root, const std::string& shown_root) {
  int fd = open(native_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      throw common::Failure(common::kPathNotFound, "Path not found: " + shown_root);
    }
    throw common::FailureFromErrno(errno, "Cannot open the destination", shown_root);
  }
  return UniqueFd(fd);
}

UniqueFd OpenDirectoryUnder(int root_fd, const std::vector<std::string>& parts, size_t count,
                            const std::string& shown_root) {
  // Close-on-exec like every descriptor the engine opens: a child started
  // meanwhile must not inherit the destination.
  UniqueFd current(fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) throw common::FailureFromErrno(errno, "Cannot open", shown_root);
  for (size_t i = 0; i < count; ++i) {
    const char* part = parts[i].c_str();
    int fd = openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (mkdirat(current.get(), part, 0777) != 0 && errno != EEXIST) {
        throw common::FailureFromErrno(errno, "Cannot create the directory", ShownPath(shown_root, parts, i + 1));
      }
      fd = openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      int error = errno;
      struct stat info;
      if (fstatat(current.get(), part, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        throw common::Failure(common::kUnsafeEntryName,
                              "Will not write through the symbolic link " + ShownPath(shown_root, parts, i + 1) +
                                  "; nothing was written there.");
      }
      throw common::FailureFromErrno(error, "Cannot open the directory", ShownPath(shown_root, parts, i + 1));
    }
    current = UniqueFd(fd);
  }
  return current;
}

}  // namespace engine
