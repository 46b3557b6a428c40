#pragma once
// Shared pieces of the zip-side tests: reading archives back with Info-ZIP,
// file times and bytes, and dropping root's power to read any file.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/engine_requests.h"

namespace zip_testing {

using testing_support::Add;
using testing_support::ChildOutcome;
using testing_support::Leftovers;
using testing_support::RunInChild;

// Entry names in archive order, from `unzip -Z1`.
std::vector<std::string> Names(const std::filesystem::path& archive);


void SetMtime(const std::filesystem::path& path, time_t seconds);
struct stat StatOf(const std::filesystem::path& path);
std::string Bytes(size_t size, unsigned seed);  // incompressible

// Drops the capabilities that let root read any file, so file modes apply.
void DropFileReadOverride();

}  // namespace zip_testing
