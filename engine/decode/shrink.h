#pragma once
// ZIP method 1, Shrink: PKZIP 1's dynamic LZW. Codes of 9 to 13 bits; code
// 256 announces a control code: 1 grows the code size by a bit, 2 frees
// every dictionary entry that is no other entry's prefix (a partial clear).

#include <memory>

#include "engine/decode/decoder.h"

namespace engine {

// Reads codes from `in` until fewer bits than a code are left. Fails when the
// stream holds fewer bytes than params.plain_size. Needs about 200 KiB.
std::unique_ptr<Decoder> MakeShrinkDecoder(ByteSource& in, const DecodeParams& params);

}  // namespace engine
