#pragma once
// Entries' names as the index keeps them, decoded the same way whether they
// come from central records or, in a recovered archive, from local headers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/archive/central_directory.h"
#include "engine/archive/extra_fields.h"

namespace engine {

// "\" separates parts only in archives from Windows and DOS, whose names never
// hold one otherwise, or in archives with no "/" at all.
bool IsWindowsOrDos(std::uint8_t system);

class EntryNamer {
 public:
  // `entries` and `name_bytes`: how many names and bytes to expect, reserved
  // once (0 where unknown); untouched pages cost nothing.
  EntryNamer(CentralDirectory& directory, std::uint64_t entries, std::uint64_t name_bytes)
      : directory_(directory), entries_(entries), name_bytes_(name_bytes) {}

  // Names entry `index` from its header's bytes `raw`. The flag and the Unicode
  // path field say UTF-8 (a flagged name that is not falls back to code page
  // 437); other names that are not ASCII wait for the archive's code page,
  // judged from all of them together at Finish(). Returns the name as far as
  // it is known yet, for messages.
  std::string_view Name(std::uint32_t index, std::string_view raw, std::uint16_t flags, const ParsedExtra& extra,
                        std::uint8_t made_by_system);
  // Decodes the waiting names, and decides whether "\\" separates parts.
  void Finish();

 private:
  CentralDirectory& directory_;
  std::uint64_t entries_;
  std::uint64_t name_bytes_;
  std::vector<std::uint32_t> waiting_;          // entries whose names wait for the code page
  std::string waiting_raw_;                     // their names' bytes, one after another
  std::vector<std::size_t> waiting_ends_;       // where each name ends in waiting_raw_
  std::string converted_;
  bool slash_seen_ = false;
  bool windows_made_ = false;
};

}  // namespace engine
