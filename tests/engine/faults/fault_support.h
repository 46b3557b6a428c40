#pragma once
// Pieces of the fault-injection tests: dropping root's powers in a child,
// checking that an archive is exactly what it was and still sound, and bytes
// that compress a little.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/engine_requests.h"

namespace fault_testing {

// Whether this build runs under AddressSanitizer or ThreadSanitizer: both
// swell the resident size and reserve address space whatever the code does.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

using testing_support::Add;
using testing_support::ChildOutcome;
using testing_support::Leftovers;
using testing_support::LimitFileSize;
using testing_support::RunInChild;

// Drops the capabilities that let root ignore file modes, so they apply to
// this process as to anyone else. Throws when it cannot.
void DropFileModeOverride();

// SHA-256 of a file, from sha256sum.
std::string Sha256(const std::filesystem::path& file);

// True when `unzip -t` finds the archive sound; `output` gets what it said.
bool UnzipTestPasses(const std::filesystem::path& archive, std::string* output = nullptr);

// `size` bytes that deflate shrinks only a little (random words, some repeats).
std::string MixedBytes(std::size_t size, unsigned seed);

}  // namespace fault_testing
