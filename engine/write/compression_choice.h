#pragma once
// How an added file is compressed: the deflate level for its size, and, for a
// file too large to deflate whole, whether deflate is worth it at all.

#include <cstddef>
#include <cstdint>

#include "engine/write/item_file.h"

namespace engine {

// The deflate level for a file of `size` bytes. Chosen by measurement on real
// files (sources, documentation, logs): see bench/deflate_levels.cpp.
int DeflateLevelFor(std::uint64_t size);

// Deflate grows data that is already compressed, and a streamed file cannot
// be taken back cheaply: its start decides. True when deflate shrinks the
// first `kProbeBytes` of `file` (the whole file when it is that short).
// Throws common::Failure when the file cannot be read.
bool DeflateHelps(const ItemFile& file);

inline constexpr std::size_t kProbeBytes = 256 * 1024;

}  // namespace engine
