#pragma once
// Writes one entry of an open archive below a destination directory. A file
// is written to a temporary name beside its destination and renamed into
// place only after its size and CRC checked out, so a failed entry leaves no
// partial file and never replaces a good one.

#include <zip.h>

#include <string>

#include "engine/central_directory.h"

namespace engine {

struct Destination {
  int root_fd = -1;         // the destination directory, opened
  std::string shown_root;   // the destination as the user sees it ("C:\out")
  bool overwrite = false;   // false: an existing file is left alone
  bool drop_paths = false;  // true: only the last part of the name, no directories
};

// Extracts `entry`, which is libzip's entry `index` of `archive`; `archive_fd`
// is the archive file, read to check the entry's local header. Throws
// common::Failure: kUnsafeEntryName, kEncryptedEntry, kUnsupportedMethod,
// kDamagedArchive, kBadEntryData, kNotEnoughSpace, or an errno failure.
void ExtractEntry(zip_t* archive, zip_uint64_t index, int archive_fd, const CentralEntry& entry,
                  const Destination& destination);

// "YYYY-MM-DD HH:MM" in local time.
std::string EntryDateText(const CentralEntry& entry);

}  // namespace engine
