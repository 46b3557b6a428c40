#pragma once
// One add to an archive, written by the engine itself. The new archive is
// the old one's bytes up to its central directory (a self-extractor's stub,
// then every entry kept, each copied byte for byte: header, name, extra
// fields, data, data descriptor), less the entries the add replaces; then
// the added files; then a central directory in which a kept entry's record
// differs from its old one only in the offset of its header; then the end
// record, and after it any bytes there that the self-extractor's executable
// counts as its own (see executable_tail.h).
//
// It is written to a ReplacementFile and takes the archive's place only once
// it is complete and on disk; whatever fails, the archive is left byte for
// byte as it was. A link is written through: the file it points to is
// replaced and the link stays.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/central_directory.h"
#include "engine/write/item_file.h"
#include "engine/io/progress.h"
#include "engine/io/stop_flag.h"
#include "engine/io/late_close.h"
#include "engine/io/unique_fd.h"

namespace engine {

class ArchiveUpdate {
 public:
  // Resolves links and reads what is there now. Throws common::Failure when
  // the path cannot hold an archive (no such directory, a directory, not a ZIP).
  ArchiveUpdate(const std::filesystem::path& native, std::string windows_path);

  // The existing file, to keep it out of its own archive.
  std::optional<FileIdentity> identity() const { return identity_; }

  // Writes the archive with `files` added, each replacing the entries of its
  // name, and puts it in the archive's place. `progress` counts the bytes of
  // the old archive copied and of the files read, out of both sizes. Once
  // `stop` (may be null) holds true it gives up the new file, leaving the
  // archive as it was, and throws kStopped saying how many files were added.
  // A new file given up is closed through `discards` when given (see LateClose).
  void Write(const std::vector<ItemFile>& files, ProgressCounter& progress, StopFlag stop = nullptr,
             LateClose* discards = nullptr);

 private:
  void WriteAll(const std::vector<ItemFile>& files, ProgressCounter& progress, StopFlag stop, LateClose* discards,
                std::size_t& files_done);

  std::filesystem::path real_;  // the file itself, links resolved
  std::string windows_path_;
  std::optional<FileIdentity> identity_;
  UniqueFd original_fd_;        // the existing archive, read-only
  struct stat original_ {};
  CentralDirectory directory_;
};

}  // namespace engine
