// Runs one of the engine's own decompressors over any bytes. The first byte
// picks the method (low two bits: Deflate64, Shrink, Implode, Deflate64) and
// Implode's flags (bits 2 and 3), the next three give the declared size
// (little-endian), the fifth the sizes of the pieces read; the rest is the
// stream. Nothing but a DecodeError may come out, never more than the
// method allows, and the end must stay the end.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/decode/decoder.h"
#include "engine/decode/deflate64.h"
#include "engine/decode/implode.h"
#include "engine/decode/shrink.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Deflate64 has no declared size to stop at: past this much, stop reading.
constexpr std::size_t kOutputLimit = std::size_t{4} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const unsigned method = data[0] & 3;
  engine::DecodeParams params;
  params.flags = static_cast<std::uint16_t>((data[0] >> 2 & 1 ? 2 : 0) | (data[0] >> 3 & 1 ? 4 : 0));
  params.plain_size = data[1] | data[2] << 8 | data[3] << 16;
  const std::size_t in_piece = 1 + (data[4] & 15) * 997;
  const std::size_t out_piece = 1 + (data[4] >> 4) * 4099;
  fuzzing::PieceSource source(data + 5, size - 5, in_piece);
  std::unique_ptr<engine::Decoder> decoder;
  switch (method) {
    case 1: decoder = engine::MakeShrinkDecoder(source, params); break;
    case 2: decoder = engine::MakeImplodeDecoder(source, params); break;
    default: decoder = engine::MakeDeflate64Decoder(source, params); break;
  }

  std::vector<std::uint8_t> out(out_piece);
  std::size_t total = 0;
  try {
    for (;;) {
      std::size_t got = decoder->Read(out.data(), out.size());
      if (got > out.size()) fuzzing::Fail("Read gave more than was asked");
      if (got == 0) break;
      total += got;
      if (method == 2 && total > params.plain_size) fuzzing::Fail("Implode went past the declared size");
      if (total > kOutputLimit) return 0;
    }
    if (decoder->Read(out.data(), out.size()) != 0) fuzzing::Fail("bytes after the end");
    if (method == 2 && total != params.plain_size) fuzzing::Fail("Implode ended short without a failure");
    if (method == 1 && total < params.plain_size) fuzzing::Fail("Shrink ended short without a failure");
  } catch (const engine::DecodeError&) {
    // A damaged stream, said so: what the decoders are for.
  }
  return 0;
}
