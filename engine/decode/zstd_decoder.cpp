#include "engine/decode/zstd_decoder.h"

// The stable API only: the library is the system's shared one, whose
// experimental functions may change from one version to the next.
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

[[noreturn]] void Invalid(std::size_t result) {
  if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge) {
    throw DecodeMemoryLimit("its Zstandard window needs more memory than is allowed");
  }
  throw DecodeError(std::string("its compressed data is invalid (") + ZSTD_getErrorName(result) + ")");
}

void Check(std::size_t result) {
  if (ZSTD_isError(result)) Invalid(result);
}

ZSTD_DCtx* NewContext(DecoderMemory* memory) {
  if (auto* kept = memory ? static_cast<ZSTD_DCtx*>(memory->TakeState(&kStateTag)) : nullptr) {
    if (!ZSTD_isError(ZSTD_DCtx_reset(kept, ZSTD_reset_session_and_parameters))) return kept;
    ZSTD_freeDCtx(kept);
  }
  return ZSTD_createDCtx();
}

std::uint64_t Le(const std::uint8_t* at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// The window a frame asks for, from its header (RFC 8878, 3.1.1.1); 0 for a
// skippable frame, and for bytes that are no frame header, which the
// decoder itself then refuses.
std::uint64_t FrameWindow(const std::uint8_t* frame, std::size_t size) {
  if (size < 6 || Le(frame, 4) != 0xFD2FB528) return 0;
  const std::uint8_t descriptor = frame[4];
  const bool single_segment = (descriptor & 0x20) != 0;
  if (!single_segment) {
    const int exponent = frame[5] >> 3;
    const std::uint64_t base = std::uint64_t{1} << (10 + exponent);
    return base + base / 8 * (frame[5] & 7);
  }
  // A single segment's window is its content size.
  static constexpr int kIdSizes[] = {0, 1, 2, 4};
  static constexpr int kSizeSizes[] = {1, 2, 4, 8};
  const int size_size = kSizeSizes[descriptor >> 6];
  const std::size_t at = 5 + kIdSizes[descriptor & 3];
  if (at + size_size > size) return 0;
  return Le(frame + at, size_size) + (size_size == 2 ? 256 : 0);
}

class ZstdDecoder : public Decoder {
 public:
  ZstdDecoder(ByteSource& in, const DecodeParams& params)
      : input_(in, params.memory),
        context_(NewContext(params.memory), ContextFree{params.memory}),
        plain_size_(params.plain_size) {
    if (!context_) throw DecodeMemoryLimit("there is not enough memory to decompress it");
    // The largest window that fits the bound; a frame asking more fails.
    int window_log = 10;  // libzstd's least
    while (window_log < 31 && (std::size_t{1} << (window_log + 1)) <= params.max_memory) {
      ++window_log;
    }
    max_window_ = std::uint64_t{1} << window_log;
    Check(ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, window_log));
  }

  std::size_t Read(std::uint8_t* out, std::size_t max) override {
    if (whole_done_) return 0;
    if (!seen_frame_ && max >= plain_size_ && input_.in_memory()) return ReadWhole(out, max);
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
      Check(result);
      seen_frame_ = true;
      frame_open_ = result != 0;
      if (output.pos > 0) return output.pos;
      if (in_.pos == input_before && in_.pos < in_.size) throw DecodeError("its compressed data is invalid");
    }
    return 0;
  }

 private:
  // The whole entry at once, from memory straight into `out`: the streaming
  // decoder would decode into its window first and copy out of it. Every
  // frame's window is held to the same bound as when streaming.
  std::size_t ReadWhole(std::uint8_t* out, std::size_t max) {
    if (!input_.Refill()) throw DecodeError("its compressed data is cut short");
    const std::uint8_t* data = input_.data();
    const std::size_t size = input_.size();
    input_.Consume(size);
    for (std::size_t at = 0; at < size;) {
      if (FrameWindow(data + at, size - at) > max_window_) {
        throw DecodeMemoryLimit("its Zstandard window needs more memory than is allowed");
      }
      const std::size_t frame = ZSTD_findFrameCompressedSize(data + at, size - at);
      if (ZSTD_isError(frame)) break;  // the decoder says what is wrong
      at += frame;
    }
    const std::size_t result = ZSTD_decompressDCtx(context_.get(), out, max, data, size);
    if (ZSTD_isError(result) && ZSTD_getErrorCode(result) == ZSTD_error_dstSize_tooSmall) {
      throw DecodeError("it holds more data than its size");
    }
    if (ZSTD_isError(result) && ZSTD_getErrorCode(result) == ZSTD_error_srcSize_wrong) {
      throw DecodeError("its compressed data is cut short");
    }
    Check(result);
    seen_frame_ = true;
    whole_done_ = true;
    return result;
  }

  DecoderInput input_;
  std::unique_ptr<ZSTD_DCtx, ContextFree> context_;
  std::uint64_t plain_size_;
  std::uint64_t max_window_ = 0;
  ZSTD_inBuffer in_{nullptr, 0, 0};
  bool seen_frame_ = false;
  bool frame_open_ = false;
  bool whole_done_ = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeZstdDecoder(ByteSource& in, const DecodeParams& params) {
  return std::make_unique<ZstdDecoder>(in, params);
}

}  // namespace engine
