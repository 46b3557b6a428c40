#pragma once
// Pieces of the fault-injection tests: running an engine request in a forked
// child under limits, checking that an archive is exactly what it was and
// still sound, and finding left-over temporary files.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fault_testing {

// What the child's request did: number 0 when it returned, else the
// common::Failure it threw (-2 for any other exception). `peak_rss_kb` is the
// child's resident-set high-water mark at its end, `start_rss_kb` its resident
// size at its start (the mark is reset there).
struct ChildOutcome {
  int number = -1;
  std::string description;
  long start_rss_kb = 0;
  long peak_rss_kb = 0;
};

// Forks; the child runs `prepare` (limits, dropped powers), then `body`.
ChildOutcome RunInChild(const std::function<void()>& prepare, const std::function<void()>& body);

// Caps the size of every file the caller writes; writes past it fail with EFBIG.
void LimitFileSize(std::uint64_t bytes);

// Drops the capabilities that let root ignore file modes, so they apply to
// this process as to anyone else. Throws when it cannot.
void DropFileModeOverride();

// SHA-256 of a file, from sha256sum.
std::string Sha256(const std::filesystem::path& file);

// True when `unzip -t` finds the archive sound; `output` gets what it said.
bool UnzipTestPasses(const std::filesystem::path& archive, std::string* output = nullptr);

// Names below `dir` (recursively) that mark left-over temporary files.
std::vector<std::string> Leftovers(const std::filesystem::path& dir);

// `size` bytes that deflate shrinks only a little (random words, some repeats).
std::string MixedBytes(std::size_t size, unsigned seed);

// ZipAdd on a fresh control with both settings quoted, as the add window sends them.
void Add(const std::string& archive, const std::string& item);

}  // namespace fault_testing
