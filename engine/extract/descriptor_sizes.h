#pragma once
// A deflated entry whose sizes follow its data (flag bit 3) may be listed in
// the central directory with a plain size other than its data descriptor's.
// Other readers go by the stream, which ends by itself: so does this one,
// when the descriptor vouches for the size and the CRC checks it.

#include <cstdint>
#include <optional>

#include "engine/archive/central_directory.h"
#include "engine/io/multi_part_file.h"

namespace engine {

// The entry as its data descriptor sizes it, when the entry is deflated, not
// encrypted, has its sizes after its data, and a descriptor ends exactly
// where the entry's span does (at the next local header or the central
// directory), agreeing with the central record on the CRC and the packed
// size but not on the plain size, which deflate could reach from that packed
// size. Nothing otherwise. The extraction then checks that the stream ends at
// that size with that CRC. Throws common::Failure for a read error.
std::optional<CentralEntry> SizedByDescriptor(const MultiPartFile& archive, const CentralEntry& entry);

}  // namespace engine
