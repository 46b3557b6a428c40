#pragma once
// The compression methods the extraction can read, each through its own
// Decoder, and the one place that picks the decoder for an entry's method.

#include <cstdint>
#include <memory>

#include "engine/decode/decoder.h"

namespace engine {

// Whether the engine has a decoder for `method`.
bool CanDecode(std::uint16_t method);

// The decoder for `method` reading `in`, or null when there is none. Throws
// DecodeError or DecodeMemoryLimit when the stream's header refuses it.
std::unique_ptr<Decoder> MakeDecoder(std::uint16_t method, ByteSource& in, const DecodeParams& params);

}  // namespace engine
