#pragma once
// Method 0, stored: the bytes as they are. Used for encrypted stored entries;
// plain ones are copied straight from the archive.

#include <memory>

#include "engine/decode/decoder.h"

namespace engine {

std::unique_ptr<Decoder> MakeStoredDecoder(ByteSource& in, const DecodeParams& params);

}  // namespace engine
