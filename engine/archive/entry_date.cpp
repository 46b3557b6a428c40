#include "engine/archive/entry_date.h"

#include <cstdio>

namespace engine {

std::string EntryDateText(const CentralEntry& entry) {
  int year, month, day, hour, minute;
  std::tm local{};
  std::time_t when = static_cast<std::time_t>(entry.unix_mtime);
  if (entry.has_unix_mtime && localtime_r(&when, &local)) {
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
  } else {
    year = 1980 + (entry.dos_date >> 9);
    month = (entry.dos_date >> 5) & 0xF;
    day = entry.dos_date & 0x1F;
    hour = entry.dos_time >> 11;
    minute = (entry.dos_time >> 5) & 0x3F;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
  return text;
}

bool EntryModificationTime(const CentralEntry& entry, std::time_t& when) {
  if (entry.has_unix_mtime) {
    when = static_cast<std::time_t>(entry.unix_mtime);
    return true;
  }
  if (entry.dos_date == 0) return false;
  std::tm local{};
  local.tm_year = 80 + (entry.dos_date >> 9);
  local.tm_mon = ((entry.dos_date >> 5) & 0xF) - 1;
  local.tm_mday = entry.dos_date & 0x1F;
  local.tm_hour = entry.dos_time >> 11;
  local.tm_min = (entry.dos_time >> 5) & 0x3F;
  local.tm_sec = (entry.dos_time & 0x1F) * 2;
  local.tm_isdst = -1;
  when = std::mktime(&local);
  return when != static_cast<std::time_t>(-1);
}

}  // namespace engine
