#include "common/local_time.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace common {

void ReadTimeZoneOnce() {
  const char* zone = std::getenv("TZ");
  if (zone && *zone) return;
  if (access("/etc/localtime", R_OK) != 0) return;
  // With TZ set, the C library reads the zone file once and trusts it after.
  setenv("TZ", ":/etc/localtime", 1);
  tzset();
}

}  // namespace common
