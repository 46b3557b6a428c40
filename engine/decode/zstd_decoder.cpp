#include "engine/decode/zstd_decoder.h"

// For ZSTD_createDCtx_advanced: its memory comes from the decoders' own.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <string>

#include "engine/decode/decoder_input.h"
#include "engine/decode/decoder_memory.h"

namespace engine {

namespace {

// The context of the last entry is kept for the next: its buffers are
// already the size a frame of the archive needs, so no entry allocates (and
// faults in) its own. One that grew large is not kept.
const char kStateTag = 0;
constexpr std::size_t kKeptContext = std::size_t{16} << 20;

void FreeContext(void* context) { ZSTD_freeDCtx(static_cast<ZSTD_DCtx*>(context)); }

struct ContextFree {
  DecoderMemory* memory;
  void operator()(ZSTD_DCtx* context) const {
    if (!memory || ZSTD_sizeof_DCtx(context) > kKeptContext) {
      ZSTD_freeDCtx(context);
    } else {
      memory->KeepState(&kStateTag, context, FreeContext);
    }
  }
};

ZSTD_DCtx* NewContext(DecoderMemory* memory) {
  if (memory) {
    if (auto* kept = static_cast<ZSTD_DCtx*>(memory->TakeState(&kStateTag))) {
      ZSTD_DCtx_reset(kept, ZSTD_reset_session_and_parameters);
      return kept;
    }
  }
  return ZSTD_createDCtx_advanced(
      {[](void* kept, std::size_t size) { return AllocateDecoderMemory(static_cast<DecoderMemory*>(kept), size); },
       [](void* kept, void* block) { FreeDecoderMemory(static_cast<DecoderMemory*>(kept), block); }, memory});
}

class ZstdDecoder : public Decoder {
 public:
  ZstdDecoder(ByteSource& in, const DecodeParams& params) : input_(in, params.memory), context_(NewContext(params.memory), ContextFree{params.memory}) {
    if (!context_) throw DecodeMemoryLimit("there is not enough memory to decompress it");
    // The largest window that fits the bound; a frame asking more fails.
    int window_log = 10;  // libzstd's least
    while (window_log < 31 && (std::size_t{1} << (window_log + 1)) <= params.max_memory) {
      ++window_log;
    }
    ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, window_log);
  }

  std::size_t Read(std::uint8_t* out, std::size_t max) override {
    while (max > 0) {
      if (in_.pos == in_.size && input_.Refill()) {
        in_ = {input_.data(), input_.size(), 0};
        input_.Consume(input_.size());
      }
      if (in_.pos == in_.size && input_.exhausted()) {
        // Between frames the stream may end; inside one it is cut short.
        if (frame_open_ || !seen_frame_) throw DecodeError("its compressed data is cut short");
        return 0;
      }
      ZSTD_outBuffer output{out, max, 0};
      const std::size_t input_before = in_.pos;
      const std::size_t result = ZSTD_decompressStream(context_.get(), &output, &in_);
      if (ZSTD_isError(result)) {
        if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge) {
          throw DecodeMemoryLimit("its Zstandard window needs more memory than is allowed");
        }
        throw DecodeError(std::string("its compressed data is invalid (") + ZSTD_getErrorName(result) + ")");
      }
      seen_frame_ = true;
      frame_open_ = result != 0;
      if (output.pos > 0) return output.pos;
      if (in_.pos == input_before && in_.pos < in_.size) throw DecodeError("its compressed data is invalid");
    }
    return 0;
  }

 private:
  DecoderInput input_;
  std::unique_ptr<ZSTD_DCtx, ContextFree> context_;
  ZSTD_inBuffer in_{nullptr, 0, 0};
  bool seen_frame_ = false;
  bool frame_open_ = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeZstdDecoder(ByteSource& in, const DecodeParams& params) {
  return std::make_unique<ZstdDecoder>(in, params);
}

}  // namespace engine
