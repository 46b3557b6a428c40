#include "engine/decode/lzma_decoder.h"

#include <algorithm>
#include <string>

#include "engine/decode/entry_source.h"
#include "engine/decode/liblzma_stream.h"

namespace engine {

namespace {

constexpr std::size_t kPropertiesSize = 5;

class LzmaDecoder : public Decoder {
 public:
  LzmaDecoder(ByteSource& in, const DecodeParams& params) : stream_(in, params.memory) {
    std::uint8_t header[4 + kPropertiesSize];
    ReadExactly(in, header, 4);
    if ((header[2] | header[3] << 8) != kPropertiesSize) throw DecodeError("its LZMA header is invalid");
    ReadExactly(in, header + 4, kPropertiesSize);

    lzma_options_lzma options{};
    unsigned bits = header[4];
    if (bits >= 9 * 5 * 5) throw DecodeError("its LZMA properties are invalid");
    options.lc = bits % 9;
    bits /= 9;
    options.lp = bits % 5;
    options.pb = bits / 5;
    std::uint64_t dictionary = static_cast<std::uint64_t>(header[5]) | static_cast<std::uint64_t>(header[6]) << 8 |
                               static_cast<std::uint64_t>(header[7]) << 16 |
                               static_cast<std::uint64_t>(header[8]) << 24;
    // No match reaches back further than the bytes already written, so a
    // dictionary larger than the entry is never used: a small file made with
    // a large dictionary gets one the size of the file, rounded up to a power
    // of two so that the next entries can reuse its memory.
    if (dictionary > params.plain_size) {
      std::uint64_t fitting = LZMA_DICT_SIZE_MIN;
      while (fitting < params.plain_size) fitting <<= 1;
      dictionary = std::min(dictionary, fitting);
    }
    dictionary = std::max<std::uint64_t>(dictionary, LZMA_DICT_SIZE_MIN);
    options.dict_size = static_cast<std::uint32_t>(dictionary);
    // The end marker is taken whether or not the flag announces it, as 7-Zip does.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(options, params.plain_size);

    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const std::uint64_t needed = lzma_raw_decoder_memusage(filters);
    if (needed == UINT64_MAX) throw DecodeError("its LZMA properties are not supported");
    if (needed > params.max_memory) {
      throw DecodeMemoryLimit("it needs " + std::to_string(needed >> 20) +
                              " MB of memory to decompress, more than the " + std::to_string(params.max_memory >> 20) +
                              " MB allowed");
    }
    const lzma_ret result = lzma_raw_decoder(stream_.get(), filters);
    if (result != LZMA_OK) ThrowLzmaError(result);
  }

  std::size_t Read(std::uint8_t* out, std::size_t max) override { return stream_.Read(out, max); }

 private:
  LiblzmaStream stream_;
};

}  // namespace

std::unique_ptr<Decoder> MakeLzmaDecoder(ByteSource& in, const DecodeParams& params) {
  return std::make_unique<LzmaDecoder>(in, params);
}

}  // namespace engine
