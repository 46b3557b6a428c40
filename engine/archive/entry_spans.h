#pragma once
// The overlap check: every entry's local header and data must end before
// the next entry starts, and all of them before the central directory.

#include <cstdint>

#include "common/failure.h"
#include "engine/archive/central_directory.h"

namespace engine {

// Entries that share bytes (the "zip bomb" shapes): a directory read whole
// that is unsafe, not damaged, so nothing is recovered from it.
struct OverlappingEntries : common::Failure {
  using common::Failure::Failure;
};

// Sets each entry's span_limit and the directory's stub_length; throws
// common::Failure(kDamagedArchive) when two entries overlap or one runs into
// `cd_start`, the absolute position where the entries must end.
void CheckSpans(CentralDirectory& directory, std::uint64_t cd_start);

}  // namespace engine
