#pragma once
// Shared pieces of the zip-side tests: running an add the way the add window
// does (both settings quoted), reading archives back with Info-ZIP, and running
// an add in a child process under changed limits or capabilities.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zip_testing {

// ZipAdd on a fresh control, with both settings quoted.
void Add(const std::string& archive, const std::string& item);

// Entry names in archive order, from `unzip -Z1`.
std::vector<std::string> Names(const std::filesystem::path& archive);

// Files whose names mark them as left-over temporary archives.
std::vector<std::string> Leftovers(const std::filesystem::path& dir);

void SetMtime(const std::filesystem::path& path, time_t seconds);
struct stat StatOf(const std::filesystem::path& path);
std::string Bytes(size_t size, unsigned seed);  // incompressible

// What a failed add in a child reported; number 0 when it succeeded.
struct ChildOutcome {
  int number = -1;
  std::string description;
};
// Runs `body` in a forked child, after `prepare` (limits, capabilities).
ChildOutcome RunInChild(const std::function<void()>& prepare, const std::function<void()>& body);

// Drops the capabilities that let root read any file, so file modes apply.
void DropFileReadOverride();

}  // namespace zip_testing
