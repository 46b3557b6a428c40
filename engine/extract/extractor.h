#pragma once
// Writes one entry of an open archive below a destination directory. A file
// is written without a name (or under a temporary one) beside its destination
// and put in place only after its size and CRC checked out, so a failed entry
// leaves no partial file and never replaces a good one.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/central_directory.h"
#include "engine/io/late_close.h"
#include "engine/io/multi_part_file.h"
#include "engine/io/progress.h"
#include "engine/io/stop_flag.h"
#include "engine/crypto/passwords.h"

namespace engine {

struct Destination {
  int root_fd = -1;         // the destination directory, opened
  std::string shown_root;   // the destination as the user sees it ("C:\out")
  bool overwrite = false;   // false: an existing file is left alone
  bool drop_paths = false;  // true: only the last part of the name, no directories
  // Told of a large entry's bytes as they are written; may be null.
  ProgressCounter* progress = nullptr;
  // Once it holds true the extraction ends by throwing kStopped, within a
  // fraction of a second even inside a large entry; the entry being written
  // leaves nothing under its name. May be null.
  StopFlag stop = nullptr;
  // A file given up (a stop, a failure) is closed through it; may be null.
  LateClose* discards = nullptr;
};

// Extracts entries of one open archive. Between entries it keeps what makes
// the next one cheap: the inflater and its buffers, the directories the last
// files went to, and the free space last seen on each file system. Small
// entries are decoded and checked in memory before their file is made; large
// ones are streamed and written behind on a second thread. Plain stored and
// deflated entries take their own fast paths; every other method, and every
// encrypted entry, goes through an EntryReader, and the slow methods are
// decoded ahead on the other cores while earlier entries are written.
class Extractor {
 public:
  // `archive` (the archive file, opened), its `entries` and `passwords`
  // outlive the extractor.
  Extractor(const MultiPartFile& archive, const std::vector<CentralEntry>& entries, Passwords& passwords);
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Drops the directories kept open: call it when the destination's root is reopened.
  void ForgetDirectories();

  // Extracts entry `index` of the archive. Throws common::Failure:
  // kUnsafeEntryName, kEncryptedEntry, kUnsupportedMethod, kPasswordNeeded,
  // kWrongPassword, kDamagedArchive, kBadEntryData, kNotEnoughSpace, kStopped,
  // or an errno failure.
  void Extract(std::size_t index, const Destination& destination);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
