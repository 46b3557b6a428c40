// The PPMd decoder on its own. The input is the declared plain size (4 bytes,
// little-endian, taken modulo 128 KiB) followed by an entry's method-98 data:
// the two header bytes, then the range-coded stream. The decoder may fail
// with DecodeError; else it gives at most the declared size and, past it,
// the one byte that says the stream holds more. Once it has said "ended" it
// must keep saying so.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/decode/decoder.h"
#include "engine/decode/ppmd.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class InputSource : public engine::ByteSource {
 public:
  InputSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Read(std::uint8_t* out, std::size_t max) override {
    // Uneven pieces, as the decrypting sources hand them out.
    std::size_t n = std::min({max, size_ - pos_, std::size_t{1000}});
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t plain_size = 0;
  for (int i = 3; i >= 0; --i) plain_size = plain_size << 8 | data[i];
  plain_size &= (1u << 17) - 1;

  InputSource in(data + 4, size - 4);
  engine::DecodeParams params;
  params.plain_size = plain_size;
  params.max_memory = std::size_t{16} << 20;  // up to 16 MB models; larger ones are refused
  std::vector<std::uint8_t> out(65536);
  try {
    auto decoder = engine::MakePpmdDecoder(in, params);
    std::uint64_t total = 0;
    for (std::size_t piece = 1;; piece = piece * 3 % out.size() + 1) {
      std::size_t n = decoder->Read(out.data(), piece);
      if (n > piece) fuzzing::Fail("Read gave more than asked");
      if (n == 0) break;
      total += n;
      if (total > std::uint64_t{plain_size} + 1) fuzzing::Fail("decoded past the declared size");
    }
    if (decoder->Read(out.data(), out.size()) != 0) fuzzing::Fail("gave bytes after the end");
  } catch (const engine::DecodeError&) {
  }
  return 0;
}
