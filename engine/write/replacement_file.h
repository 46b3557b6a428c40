#pragma once
// The file that takes an archive's place. It is made in the archive's
// directory without a name where the file system allows it (O_TMPFILE), so a
// process killed while writing it leaves nothing behind; elsewhere it is
// named ".<archive>.tarvo-partial-XXXXXX" and removed on any failure. Only
// once it is complete and on disk does it get the archive's name.
//
// Every failure throws common::Failure naming the archive; the archive
// itself is never touched until Commit.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/late_close.h"
#include "engine/io/unique_fd.h"

namespace engine {

class ReplacementFile {
 public:
  // Beside `target` (links already resolved). `original`, when the archive
  // exists, gives the permissions and owner the replacement keeps. A file
  // discarded is closed through `discards` when given, so that giving up a
  // large one returns at once.
  ReplacementFile(const std::filesystem::path& target, std::string windows_path, const struct stat* original,
                  LateClose* discards = nullptr);
  // Discards the file unless Commit succeeded.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Where the next byte goes.
  std::uint64_t position() const { return position_; }

  // Appends, through a buffer.
  void Write(const void* data, std::size_t size);
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  // Overwrites bytes already written (a header whose sizes are known late).
  void WriteAt(std::uint64_t offset, const std::string& bytes);
  // Drops everything from `offset` on; the next byte goes there.
  void Truncate(std::uint64_t offset);

  // Appends `length` bytes of `source` from `offset`: shared blocks where the
  // file system can share them (a reflink), else copied inside the kernel.
  void CopyFrom(int source, std::uint64_t offset, std::uint64_t length);

  // Flushes the file to disk, gives it the archive's name (replacing the
  // archive when `replace`), then flushes the directory. Without `replace`
  // nothing under that name is replaced, even what appeared meanwhile: that
  // fails with common::kFileAlreadyExists.
  void Commit(bool replace);

 private:
  [[noreturn]] void Fail(int error) const;
  void Flush();
  void StartWriteback();
  void CopyPlain(int source, std::uint64_t offset, std::uint64_t length);

  std::filesystem::path target_;
  std::string windows_path_;
  UniqueFd directory_;
  UniqueFd fd_;
  LateClose* discards_;
  std::string temp_name_;  // in the directory; empty while unnamed
  bool committed_ = false;
  std::uint64_t position_ = 0;
  std::uint64_t written_back_ = 0;  // bytes before this are on their way to disk
  std::uint64_t block_size_ = 4096;
  bool may_clone_ = true;
  bool may_copy_range_ = true;
  std::vector<char> buffer_;  // the bytes just before position_, not yet written
};

}  // namespace engine
