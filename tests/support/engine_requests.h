#pragma once
// Engine requests made the way the windows make them, and what a failed one
// may leave behind.

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// ZipAdd on a fresh control, with both settings quoted as the add window sends them.
void Add(const std::string& archive, const std::string& item);

// Paths below `dir` (recursively) whose names mark left-over temporary files.
std::vector<std::string> Leftovers(const std::filesystem::path& dir);

}  // namespace testing_support
