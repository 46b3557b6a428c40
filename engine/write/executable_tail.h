#pragma once
// A self-extractor's archive may sit inside the executable's last section,
// so that bytes of that section follow the end record. An add must keep
// them there: the executable's headers still count them, and readers that
// open it as a program report it cut short without them.

#include <cstdint>

namespace engine {

// Where the bytes after the archive's end (`archive_end`, after the end
// record and its comment) that belong to the Windows executable at the start
// of `fd` end: the end of its last section's data, at most `file_size`.
// `archive_end` when the file starts with no such executable or its sections
// end before the archive does. What lies past the sections (another archive,
// a signature that no rewritten file can keep) is not the program's.
std::uint64_t ExecutableTailEnd(int fd, std::uint64_t archive_end, std::uint64_t file_size);

}  // namespace engine
