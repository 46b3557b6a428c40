#pragma once
// One file an add stores: where to read it and the entry name it gets.

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace engine {

// Identity of a file on disk; names can differ (links, case), this cannot.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct ItemFile {
  std::filesystem::path native;  // what to read (may be a link to the file)
  std::string windows_path;      // for messages: "C:\data\a.txt"
  std::string entry_name;        // "data/a.txt": full path without drive, "/" separators
  struct stat info {};           // of the file read, links followed
};

}  // namespace engine
