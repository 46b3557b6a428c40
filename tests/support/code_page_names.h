#pragma once
// Archives as Windows machines in other countries write them, and the names
// they must show: stored entries, "version made by" MS-DOS, the UTF-8 flag
// clear, each name's bytes in the machine's code page. Shared by the engine's
// and the main window's tests.

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct CodePageArchive {
  std::string label;              // also the archive's file name, without ".zip"
  std::string codec;              // python's codec for the stored bytes
  int made_by = 0x0014;           // 0x0014: MS-DOS; 0x031E: Unix
  std::vector<std::string> names; // UTF-8, in entry order; "x/" is a folder
  // The names as the list shows them and as they are written on disk ("/"
  // between parts); empty when they are `names` themselves.
  std::vector<std::string> shown;

  const std::vector<std::string>& Shown() const { return shown.empty() ? names : shown; }
};

// Every row: one archive a code page, with a few realistic names and folders;
// pure ASCII; unflagged UTF-8 from Unix; one non-ASCII name among many ASCII
// ones; the CP932 names whose second byte is "\"; controls in names; "\" in
// a name from Unix.
const std::vector<CodePageArchive>& CodePageArchives();

// Writes `archive` at `native`; each file entry holds "entry <number>".
void WriteCodePageArchive(const CodePageArchive& archive, const std::filesystem::path& native);

}  // namespace testing_support
