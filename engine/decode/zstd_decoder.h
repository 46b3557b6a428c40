#pragma once
// Method 93, Zstandard, through libzstd: one or more frames.

#include <memory>

#include "engine/decode/decoder.h"

namespace engine {

// A frame whose window is larger than the bound fails with DecodeMemoryLimit.
std::unique_ptr<Decoder> MakeZstdDecoder(ByteSource& in, const DecodeParams& params);

}  // namespace engine
