#include "engine/decode/xz_decoder.h"

#include "engine/decode/liblzma_stream.h"

namespace engine {

namespace {

class XzDecoder : public Decoder {
 public:
  XzDecoder(ByteSource& in, const DecodeParams& params) : stream_(in, params.memory) {
    const lzma_ret result = lzma_stream_decoder(stream_.get(), params.max_memory, LZMA_CONCATENATED);
    if (result != LZMA_OK) ThrowLzmaError(result);
  }

  std::size_t Read(std::uint8_t* out, std::size_t max) override { return stream_.Read(out, max); }

 private:
  LiblzmaStream stream_;
};

}  // namespace

std::unique_ptr<Decoder> MakeXzDecoder(ByteSource& in, const DecodeParams& params) {
  return std::make_unique<XzDecoder>(in, params);
}

}  // namespace engine
