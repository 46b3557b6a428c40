#pragma once
// Method 14, LZMA, through liblzma. The entry's data starts with a header of
// its own: two bytes of encoder version, two of properties size (5), then the
// five property bytes; the stream may or may not end with an end marker
// (flag bit 1 says it does), as the declared size tells where it ends anyway.

#include <memory>

#include "engine/decode/decoder.h"

namespace engine {

// Throws DecodeError for a bad header, DecodeMemoryLimit for a dictionary
// larger than the bound (after taking it down to the entry's size).
std::unique_ptr<Decoder> MakeLzmaDecoder(ByteSource& in, const DecodeParams& params);

}  // namespace engine
