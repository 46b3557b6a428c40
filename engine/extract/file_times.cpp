#include "engine/extract/file_times.h"

#include <sys/stat.h>

#include "engine/archive/entry_date.h"
#include "engine/extract/partial_file.h"

namespace engine {

namespace {

constexpr std::uint8_t kUnixSystem = 3;

mode_t DefaultMode() { return static_cast<mode_t>(0666 & ~CurrentUmask()); }

}  // namespace

mode_t ModeFor(const CentralEntry& entry) {
  mode_t stored = static_cast<mode_t>(entry.external_attributes >> 16);
  if (entry.made_by_system != kUnixSystem || stored == 0 || S_ISLNK(stored)) return DefaultMode();
  return stored & 0777 & ~CurrentUmask();
}

bool FileTimes::TimeOf(const CentralEntry& entry, std::time_t& when) {
  if (entry.has_unix_mtime) return EntryModificationTime(entry, when);
  std::uint32_t key = static_cast<std::uint32_t>(entry.dos_date) << 16 | entry.dos_time;
  if (!dos_time_known_ || key != dos_key_) {
    dos_has_time_ = EntryModificationTime(entry, dos_when_);
    dos_key_ = key;
    dos_time_known_ = true;
  }
  when = dos_when_;
  return dos_has_time_;
}

}  // namespace engine
