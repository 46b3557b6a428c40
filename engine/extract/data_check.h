#pragma once
// The decoding check the walk of local headers asks for when it recovers a
// damaged archive: it cannot decode itself, being below the decoders.

#include <cstdint>
#include <memory>

#include "engine/archive/local_header_walk.h"

namespace engine {

// The trial for one entry's data: kUnknown for an encrypted entry or a
// method without a decoder. Stored data keeps a running CRC, and a stream
// that ends by itself (deflate, deflate64, bzip2) is decoded once, however
// many candidates it is tried against; any other method decodes each
// candidate's span afresh, within the walk's budget.
std::unique_ptr<DataTrial> CheckEntryData(const MultiPartFile& archive, std::uint64_t data_start,
                                          const CentralEntry& entry, CheckBudget& budget);

}  // namespace engine
