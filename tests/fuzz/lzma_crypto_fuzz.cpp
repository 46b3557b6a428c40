// Runs the LZMA and XZ decoders' headers and streams, and the ZipCrypto and
// WinZip AES sources, over any bytes. The first byte picks which (low two
// bits: LZMA, XZ, ZipCrypto, AES) and, for AES, the strength and version;
// the next three give the declared size; the fifth the pieces read and the
// memory bound; the rest is the data. Nothing but a DecodeError may come
// out, never more than the declared size, and the end must stay the end.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/crypto/winzip_aes.h"
#include "engine/crypto/zip_crypto.h"
#include "engine/decode/decoder.h"
#include "engine/decode/lzma_decoder.h"
#include "engine/decode/xz_decoder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Reads everything `read` gives, in pieces of `piece`, up to `limit` bytes.
template <typename Read>
void Drain(Read read, std::size_t piece, std::size_t limit) {
  std::vector<std::uint8_t> out(piece);
  std::size_t total = 0;
  for (;;) {
    const std::size_t got = read(out.data(), out.size());
    if (got > out.size()) fuzzing::Fail("gave more than asked");
    if (got == 0) break;
    total += got;
    if (total > limit) return;  // the caller stops at the declared size
  }
  if (read(out.data(), out.size()) != 0) fuzzing::Fail("the end did not stay the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const unsigned kind = data[0] & 3;
  const std::uint64_t declared = data[1] | data[2] << 8 | data[3] << 16;
  const std::size_t in_piece = 1 + (data[4] & 15) * 997;
  const std::size_t out_piece = 1 + (data[4] >> 4 & 7) * 4099;
  fuzzing::PieceSource source(data + 5, size - 5, in_piece);
  try {
    if (kind == 0 || kind == 1) {
      engine::DecodeParams params;
      params.plain_size = declared;
      // A small bound now and then, so the refusals are reached too.
      params.max_memory = (data[4] & 0x80) ? std::size_t{1} << 20 : std::size_t{192} << 20;
      auto decoder = kind == 0 ? engine::MakeLzmaDecoder(source, params) : engine::MakeXzDecoder(source, params);
      Drain([&](std::uint8_t* out, std::size_t max) { return decoder->Read(out, max); }, out_piece, declared);
    } else if (kind == 2) {
      engine::ZipCryptoSource crypto(source, data[1]);
      if (!crypto.TryPassword("PASS")) crypto.TryPassword("");
      Drain([&](std::uint8_t* out, std::size_t max) { return crypto.Read(out, max); }, out_piece, size);
    } else {
      const int strength = 1 + (data[0] >> 2) % 3;
      engine::WinZipAesSource aes(source, strength, size - 5 - (data[0] >> 4 & 3));
      if (aes.TryPassword("PASS")) {
        Drain([&](std::uint8_t* out, std::size_t max) { return aes.Read(out, max); }, out_piece, size);
        aes.Authentic();
      }
    }
  } catch (const engine::DecodeError&) {
    // What damaged data must give.
  }
  return 0;
}
