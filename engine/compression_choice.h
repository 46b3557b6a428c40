#pragma once
// Whether deflating a file is worth it. Deflate grows data that is already
// compressed, and libzip only notices that for files of a few kilobytes, so
// the add looks at each file's start first and stores it when deflate does
// not make that smaller.

#include "engine/item_spec.h"

namespace engine {

// The deflate level used for every entry.
inline constexpr int kDeflateLevel = 6;

// True when deflate shrinks the first `kProbeBytes` of `file` (the whole file
// when it is that short). Throws common::Failure when the file cannot be read.
bool DeflateHelps(const ItemFile& file);

inline constexpr size_t kProbeBytes = 256 * 1024;

}  // namespace engine
