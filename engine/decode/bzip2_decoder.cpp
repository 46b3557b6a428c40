#include "engine/decode/bzip2_decoder.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>

#include "engine/decode/decoder_input.h"
#include "engine/decode/decoder_memory.h"

namespace engine {

namespace {

class Bzip2Decoder : public Decoder {
 public:
  Bzip2Decoder(ByteSource& in, DecoderMemory* memory) : input_(in, memory) {
    stream_.bzalloc = [](void* kept, int count, int size) {
      return AllocateDecoderMemory(static_cast<DecoderMemory*>(kept),
                                   static_cast<std::size_t>(count) * static_cast<std::size_t>(size));
    };
    stream_.bzfree = [](void* kept, void* block) { FreeDecoderMemory(static_cast<DecoderMemory*>(kept), block); };
    stream_.opaque = memory;
    const int result = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (result == BZ_MEM_ERROR) throw DecodeMemoryLimit("there is not enough memory to decompress it");
    if (result != BZ_OK) throw DecodeError("its BZip2 stream cannot be started");
  }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&stream_); }

  std::size_t Read(std::uint8_t* out, std::size_t max) override {
    while (!finished_ && max > 0) {
      if (stream_.avail_in == 0 && input_.Refill()) {
        stream_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(input_.data()));
        stream_.avail_in = static_cast<unsigned>(input_.size());
        input_.Consume(input_.size());
      }
      const unsigned room = static_cast<unsigned>(std::min<std::size_t>(max, UINT_MAX));
      stream_.next_out = reinterpret_cast<char*>(out);
      stream_.avail_out = room;
      const unsigned input_before = stream_.avail_in;
      const int result = BZ2_bzDecompress(&stream_);
      if (result == BZ_STREAM_END) {
        finished_ = true;
      } else if (result == BZ_MEM_ERROR) {
        throw DecodeMemoryLimit("there is not enough memory to decompress it");
      } else if (result != BZ_OK) {
        throw DecodeError("its compressed data is invalid");
      }
      const std::size_t produced = room - stream_.avail_out;
      if (produced > 0) return produced;
      // No progress: either the input ran out mid-stream or the decoder is stuck on it.
      if (!finished_ && stream_.avail_in == input_before) {
        throw DecodeError(input_before == 0 ? "its compressed data is cut short" : "its compressed data is invalid");
      }
    }
    return 0;
  }

 private:
  DecoderInput input_;
  bz_stream stream_{};
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeBzip2Decoder(ByteSource& in, const DecodeParams& params) {
  return std::make_unique<Bzip2Decoder>(in, params.memory);
}

}  // namespace engine
