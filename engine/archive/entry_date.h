#pragma once
// An entry's date: its Unix time when the archive stores one, else its DOS
// date and time, which are local time.

#include <ctime>
#include <string>

#include "engine/archive/central_directory.h"

namespace engine {

// "YYYY-MM-DD HH:MM" in local time, as the list shows it.
std::string EntryDateText(const CentralEntry& entry);

// The entry's date as a time to give its extracted file; false when it has none.
bool EntryModificationTime(const CentralEntry& entry, std::time_t& when);

}  // namespace engine
