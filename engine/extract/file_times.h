#pragma once
// The permissions and modification time an extracted file gets. Entries of
// one archive mostly share a few DOS dates, so the last local time made from
// one is kept: making it costs a look at the time zone.

#include <sys/types.h>

#include <cstdint>
#include <ctime>

#include "engine/archive/central_directory.h"

namespace engine {

// Permission bits only, less the umask: setuid, setgid, sticky and file
// types are never recreated, and an archive cannot make files writable by
// others where the user's own files would not be.
mode_t ModeFor(const CentralEntry& entry);

class FileTimes {
 public:
  // The entry's modification time into `when`; false when it has none.
  bool TimeOf(const CentralEntry& entry, std::time_t& when);

 private:
  std::uint32_t dos_key_ = 0;
  bool dos_time_known_ = false;
  bool dos_has_time_ = false;
  std::time_t dos_when_ = 0;
};

}  // namespace engine
