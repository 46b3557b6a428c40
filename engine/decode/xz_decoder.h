#pragma once
// Method 95, XZ, through liblzma: one or more .xz streams, each checked
// against its own integrity check as well as the entry's CRC.

#include <memory>

#include "engine/decode/decoder.h"

namespace engine {

// Throws DecodeMemoryLimit when a block asks for more than the bound.
std::unique_ptr<Decoder> MakeXzDecoder(ByteSource& in, const DecodeParams& params);

}  // namespace engine
