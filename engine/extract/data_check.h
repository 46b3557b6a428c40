#pragma once
// The decoding check the walk of local headers asks for when it recovers a
// damaged archive: it cannot decode itself, being below the decoders.

#include <cstdint>

#include "engine/archive/local_header_walk.h"

namespace engine {

// Decodes the candidate's data and compares its size and CRC; kUnknown for
// an encrypted entry or a method without a decoder.
DataCheck CheckEntryData(const MultiPartFile& archive, std::uint64_t data_start, const CentralEntry& entry);

}  // namespace engine
