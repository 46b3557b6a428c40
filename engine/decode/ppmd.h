#pragma once
// ZIP method 98: PPMd variant I, revision 1, as 7-Zip and WinZip write it.
// The entry's data opens with two little-endian header bytes (model order,
// model memory in MB, what to do when it is full), then the range-coded
// symbols, ended by an end mark. Decoding stops at the declared plain size;
// asked for more, the decoder reads on to the end mark (and gives 0) or
// gives the byte that says the stream holds more. An end mark before the
// declared size ends the stream there, and reading past the data's last
// byte is a failure: a sound stream never needs to.

#include <memory>

#include "engine/decode/decoder.h"

namespace engine {

// Reads the header at once: throws DecodeMemoryLimit when the model would
// need more than params.max_memory, DecodeError when the header is invalid
// or missing. The model's memory (up to 256 MB) is taken here, once; an
// entry of no bytes may have no data at all.
std::unique_ptr<Decoder> MakePpmdDecoder(ByteSource& in, const DecodeParams& params);

}  // namespace engine
