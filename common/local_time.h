#pragma once
// Local time as the process's time zone gives it.

namespace common {

// Reads the system's time zone once, for the life of the process, when TZ does
// not name one. Otherwise the C library checks /etc/localtime at every local
// time conversion, and opening an archive converts every entry's date.
void ReadTimeZoneOnce();

}  // namespace common
