/*
 * Connects liblzma to the engine. Every liblzma allocation goes through the DecoderMemory given at
 * construction. Read pumps DecoderInput chunks through lzma_code, and ThrowLzmaError maps
 * liblzma's failure codes onto DecodeError or DecodeMemoryLimit.
 */
#include "engine/decode/liblzma_stream.h"

#include "engine/decode/decoder_memory.h"

namespace engine {

namespace {

void* Allocate(void* memory, std::size_t count, std::size_t size) {
  return AllocateDecoderMemory(static_cast<DecoderMemory*>(memory), count * size);
}
void Free(void* memory, void* block) { FreeDecoderMemory(static_cast<DecoderMemory*>(memory), block); }

}  // namespace

LiblzmaStream::LiblzmaStream(ByteSource& in, DecoderMemory* memory)
    : input_(in, memory), allocator_{Allocate, Free, memory} {
  // The stream is set up here, before the LZMA or XZ decoder initialises it through get(), so
  // liblzma's allocations all use these callbacks.
  stream_.allocator = &allocator_;
}

void ThrowLzmaError(lzma_ret result) {
  switch (result) {
    case LZMA_MEMLIMIT_ERROR:
      throw DecodeMemoryLimit("it needs more memory to decompress than is allowed");
    case LZMA_MEM_ERROR:
      throw DecodeMemoryLimit("there is not enough memory to decompress it");
    case LZMA_OPTIONS_ERROR:
      throw DecodeError("its compression options are not supported");
    case LZMA_BUF_ERROR:
      throw DecodeError("its compressed data is cut short");
    default:
      throw DecodeError("its compressed data is invalid");
  }
}

std::size_t LiblzmaStream::Read(std::uint8_t* out, std::size_t max) {
  while (!finished_ && max > 0) {
    if (stream_.avail_in == 0 && input_.Refill()) {
      stream_.next_in = input_.data();
      stream_.avail_in = input_.size();
      input_.Consume(input_.size());
    }
    stream_.next_out = out;
    stream_.avail_out = max;
    const std::size_t input_before = stream_.avail_in;
    // Once the input is used up, liblzma must know no more comes.
    const lzma_ret result = lzma_code(&stream_, input_.exhausted() ? LZMA_FINISH : LZMA_RUN);
    // produced counts only this call's output, since next_out and avail_out are reset on every
    // pass.
    const std::size_t produced = max - stream_.avail_out;
    if (result == LZMA_STREAM_END) {
      finished_ = true;
    } else if (result != LZMA_OK) {
      ThrowLzmaError(result);
    }
    if (produced > 0) return produced;
    // No output, no input taken, and none left to come means liblzma is waiting for bytes the
    // entry does not have.
    if (!finished_ && stream_.avail_in == input_before && input_.exhausted()) {
      throw DecodeError("its compressed data is cut short");
    }
  }
  return 0;
}

}  // namespace engine
