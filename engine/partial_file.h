#pragma once
// The file an extraction is writing: under a temporary name beside its
// destination, renamed into place once its bytes checked out, or removed.
// A failed entry therefore never leaves a partial file, nor replaces a good one.

#include <sys/types.h>

#include <ctime>
#include <string>

#include "engine/unique_fd.h"

namespace engine {

// The process's umask, read once.
mode_t CurrentUmask();

// ".<leaf>.tarvo-partial-XXXXXX", within the 255-byte name limit.
std::string TemporaryName(const std::string& leaf);

class PartialFile {
 public:
  // Made with `mode` already, so most files need no change of permissions
  // later. `shown` is the destination as the user sees it, for messages.
  PartialFile(int dir_fd, const std::string& leaf, const std::string& shown, mode_t mode);

  // Under `leaf` itself, when nothing has that name yet: for bytes already
  // checked, whose only way left to fail is the write, and that is undone.
  // Whether it was made, created() tells; nothing there is touched otherwise.
  struct InPlace {};
  PartialFile(InPlace, int dir_fd, const std::string& leaf, const std::string& shown, mode_t mode);

  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  bool created() const { return made_; }
  int fd() const { return fd_.get(); }
  const std::string& shown() const { return shown_; }

  void Write(const unsigned char* data, size_t size);

  // Sets the permissions and the date, and closes the file.
  void Finish(mode_t mode, bool has_time, std::time_t when);

  // Puts the finished file in place under `leaf`; from then on it stays.
  void RenameTo(const std::string& leaf);

 private:
  bool Create(mode_t mode);

  int dir_fd_;
  std::string shown_;
  mode_t created_mode_;
  std::string name_;
  bool in_place_ = false;
  UniqueFd fd_;
  bool made_ = false;
  bool committed_ = false;
};

}  // namespace engine
