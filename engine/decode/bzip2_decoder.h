#pragma once
// Method 12, BZip2, through libbz2.

#include <memory>

#include "engine/decode/decoder.h"

namespace engine {

std::unique_ptr<Decoder> MakeBzip2Decoder(ByteSource& in, const DecodeParams& params);

}  // namespace engine
