#pragma once
// ZIP method 98: PPMd variant I, revision 1, as 7-Zip and WinZip write it.
// The entry's data opens with two little-endian header bytes (model order,
// model memory in MB, what to do when it is full), then the range-coded
// symbols. Decoding stops at the declared plain size: 7-Zip ends its streams
// with an end mark, which is not asked for there, but one that comes before
// the declared size is a failure.

#include <memory>

#include "engine/decoder.h"

namespace engine {

// Reads the header at once: throws DecodeMemoryLimit when the model would
// need more than params.max_memory, DecodeError when the header is invalid
// or missing. The model's memory is allocated here, once.
std::unique_ptr<Decoder> MakePpmdDecoder(ByteSource& in, const DecodeParams& params);

}  // namespace engine
