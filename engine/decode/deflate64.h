#pragma once
// ZIP method 9, Deflate64 ("enhanced deflate"): deflate with a 64 KiB
// window, length code 285 carrying 16 extra bits (lengths 3..65538) and
// distance codes 30 and 31 (distances up to 65536).

#include <memory>

#include "engine/decode/decoder.h"

namespace engine {

// Reads the raw stream (no header) from `in` until its final block ends.
// Needs about 0.5 MiB whatever the entry's size; params are not used.
std::unique_ptr<Decoder> MakeDeflate64Decoder(ByteSource& in, const DecodeParams& params);

}  // namespace engine
