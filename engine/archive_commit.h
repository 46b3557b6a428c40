#pragma once
// The target archive of an add, as libzip sees it. Reads come from the
// existing file, starting where its own offsets start (so a self-extractor's
// prepended stub is invisible to libzip); the rewrite goes to a temporary file
// beside the real one, which begins with the stub's bytes and replaces the
// real file only once it is complete and flushed to disk. A link is written
// through: the file it points to is replaced and the link stays.
//
// Whatever fails, the existing archive is left byte for byte as it was, and
// the temporary file is removed; only a killed process leaves one behind,
// named ".<archive>.tarvo-partial-XXXXXX".

#include <sys/types.h>
#include <zip.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/item_spec.h"
#include "engine/libzip_handles.h"
#include "engine/progress.h"

namespace engine {

class ArchiveFile {
 public:
  // Resolves links and looks at what is there now. Throws common::Failure when
  // the path cannot hold an archive (no such directory, a directory, not a ZIP).
  ArchiveFile(const std::filesystem::path& native, std::string windows_path);
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // The existing file, to keep it out of its own archive.
  std::optional<FileIdentity> identity() const { return identity_; }

  // The archive opened for changes, created when absent. The handle must be
  // dropped or committed before this object goes.
  ArchiveHandle Open();

  // The bytes of the existing archive that libzip may read (0 for a new one).
  zip_uint64_t size() const;
  // Told of every read of the existing archive; may be null.
  void SetProgress(ProgressCounter* progress) { progress_ = progress; }

 private:
  static zip_int64_t Callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd);
  zip_int64_t SystemError(int zip_code, int system_code);
  bool BeginWrite();
  bool CommitWrite();
  void RemoveTemp();

  std::filesystem::path real_;   // the file itself, links resolved
  std::string windows_path_;
  std::optional<FileIdentity> identity_;
  int original_fd_ = -1;         // the existing archive, read-only
  struct stat original_ {};
  zip_uint64_t base_offset_ = 0; // where libzip's view of the file starts
  zip_uint64_t stub_length_ = 0; // bytes kept in front of the first entry
  zip_uint64_t read_position_ = 0;
  ProgressCounter* progress_ = nullptr;
  // The existing file's bytes from read_ahead_start_, read ahead of libzip.
  ssize_t Read(char* data, size_t want);
  std::vector<char> read_ahead_;
  zip_uint64_t read_ahead_start_ = 0;
  int temp_fd_ = -1;
  std::filesystem::path temp_;
  // Writes gather in buffer_, which holds the file's bytes from buffer_start_.
  bool Write(const char* data, size_t size);
  bool Flush();
  std::vector<char> buffer_;
  zip_uint64_t buffer_start_ = 0;
  zip_uint64_t write_position_ = 0;
  zip_uint64_t written_end_ = 0;  // end of what reached the file
  zip_error_t error_;
};

}  // namespace engine
