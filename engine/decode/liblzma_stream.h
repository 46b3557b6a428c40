#pragma once
// What the LZMA and XZ decoders share: a liblzma stream fed from a
// DecoderInput, with liblzma's answers turned into DecodeError.

#include <lzma.h>

#include <cstddef>
#include <cstdint>

#include "engine/decode/decoder_input.h"

namespace engine {

class LiblzmaStream {
 public:
  // `memory` (may be null) outlives this.
  LiblzmaStream(ByteSource& in, DecoderMemory* memory);
  ~LiblzmaStream() { lzma_end(&stream_); }
  LiblzmaStream(const LiblzmaStream&) = delete;
  LiblzmaStream& operator=(const LiblzmaStream&) = delete;

  lzma_stream* get() { return &stream_; }

  // Up to `max` plain bytes; 0 at the end of the stream.
  std::size_t Read(std::uint8_t* out, std::size_t max);

 private:
  DecoderInput input_;
  lzma_allocator allocator_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool finished_ = false;
};

// Throws the DecodeError (or DecodeMemoryLimit) that a failed liblzma call means.
[[noreturn]] void ThrowLzmaError(lzma_ret result);

}  // namespace engine
