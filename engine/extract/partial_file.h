#pragma once
// The file an extraction is writing. It has no name while it is written (an
// unnamed file in its destination directory) and gets its name only once its
// bytes checked out, so neither a failure nor a kill leaves a partial file
// behind, nor one in place of a good file. Where the file system cannot make
// unnamed files it is written under a hidden temporary name and renamed into
// place, and removed on failure.

#include <sys/types.h>

#include <ctime>
#include <string>

#include "engine/io/late_close.h"
#include "engine/io/unique_fd.h"

namespace engine {

// The process's umask, read once.
mode_t CurrentUmask();

class PartialFile {
 public:
  // Made in `dir_fd` with `mode` already, so most files need no change of
  // permissions later. `shown` is the destination as the user sees it, for
  // messages. `checked`: the bytes to come are checked already, and only the
  // write can fail; where a name is needed from the start, the file then
  // takes `leaf` itself when nothing has that name, saving a rename.
  // A file given up is closed through `discards` when given (see LateClose).
  PartialFile(int dir_fd, const std::string& leaf, const std::string& shown, mode_t mode, bool checked,
              LateClose* discards = nullptr);

  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  int fd() const { return fd_.get(); }
  const std::string& shown() const { return shown_; }
  // Whether the file has no name while it is written.
  bool unnamed() const { return kind_ == Kind::kUnnamed; }

  void Write(const unsigned char* data, size_t size);

  // Sets the permissions and the date.
  void Finish(mode_t mode, bool has_time, std::time_t when);

  // Puts the finished file in place under `leaf` and closes it; from then on
  // it stays. What is there already is replaced only when `replace` is true
  // (and then by a rename, which replaces a link itself, never what it points
  // to); otherwise it stays, even when it appeared while this file was
  // written, and this file goes.
  void Commit(const std::string& leaf, bool replace);

 private:
  enum class Kind { kUnnamed, kTemporary, kInPlace };

  bool CreateNamed(const std::string& name, mode_t mode);
  void Close();

  int dir_fd_;
  std::string shown_;
  LateClose* discards_;
  mode_t created_mode_;
  Kind kind_ = Kind::kUnnamed;
  std::string name_;  // the name the file has in dir_fd_ while it is not committed, if any
  UniqueFd fd_;
  bool committed_ = false;
};

}  // namespace engine
