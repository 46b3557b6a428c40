#pragma once
// Method 8, deflate, through ISA-L's inflater. Used for encrypted deflated
// entries; plain ones take the extractor's own faster paths.

#include <memory>

#include "engine/decode/decoder.h"

namespace engine {

std::unique_ptr<Decoder> MakeInflateDecoder(ByteSource& in, const DecodeParams& params);

}  // namespace engine
