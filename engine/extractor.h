#pragma once
// Writes one entry of an open archive below a destination directory. A file
// is written to a temporary name beside its destination and renamed into
// place only after its size and CRC checked out, so a failed entry leaves no
// partial file and never replaces a good one.

#include <zip.h>

#include <memory>
#include <string>

#include "engine/central_directory.h"

namespace engine {

struct Destination {
  int root_fd = -1;         // the destination directory, opened
  std::string shown_root;   // the destination as the user sees it ("C:\out")
  bool overwrite = false;   // false: an existing file is left alone
  bool drop_paths = false;  // true: only the last part of the name, no directories
};

// Extracts entries of one open archive. Between entries it keeps what makes
// the next one cheap: the inflater and its buffers, the directory the last
// file went to, and the free space last seen. Stored and deflated entries are
// inflated here (small ones in memory, large ones streamed and written
// behind on a second thread); other methods go through libzip.
class Extractor {
 public:
  // `archive` and `archive_fd` (the archive file, opened) outlive the extractor.
  Extractor(zip_t* archive, int archive_fd);
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Drops the directory kept open: call it when the destination's root is reopened.
  void ForgetDirectories();

  // Extracts `entry`, which is libzip's entry `index` of the archive. Throws
  // common::Failure: kUnsafeEntryName, kEncryptedEntry, kUnsupportedMethod,
  // kDamagedArchive, kBadEntryData, kNotEnoughSpace, or an errno failure.
  void Extract(zip_uint64_t index, const CentralEntry& entry, const Destination& destination);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
