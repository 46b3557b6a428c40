#pragma once
// ZIP method 6, Implode: LZ77 over a 4 or 8 KiB window with Shannon-Fano
// coded lengths, distances and (optionally) literals, as PKZIP 1.x wrote it.

#include <memory>

#include "engine/decode/decoder.h"

namespace engine {

// The stream has no end marker: decoding stops at params.plain_size. Bit 1
// of params.flags selects the 8 KiB window (else 4 KiB), bit 2 the coded
// literals (three trees, matches of 3 or more; else two trees, 2 or more).
// As PKZIP and Info-ZIP do, bytes before the start of the data read as zeros.
// Needs about 140 KiB.
std::unique_ptr<Decoder> MakeImplodeDecoder(ByteSource& in, const DecodeParams& params);

}  // namespace engine
