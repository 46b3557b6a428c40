// Runs the strong encryption source over any bytes: the decryption header,
// the password tried against it, and the data it deciphers. The first byte
// gives the pieces read (low nibble) and how many bytes the declared size
// leaves off the end (bits 4-5); the rest is the entry's data, which the
// seeds encipher under PASS. A refused entry must refuse any password with a
// DecodeError; nothing else may come out, never more than the data's size,
// and the end must stay the end.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/crypto/strong_encryption.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + (data[0] & 15) * 1013;
  const std::size_t short_by = std::min<std::size_t>(data[0] >> 4 & 3, size - 1);
  const std::size_t packed = size - 1 - short_by;
  fuzzing::PieceSource in(data + 1, size - 1, piece);
  try {
    engine::StrongEncryptionSource source(in, packed);
    if (source.header().size > packed) fuzzing::Fail("a header longer than the data was taken");
    if (!source.header().Refusal().empty()) {
      source.TryPassword("PASS");
      fuzzing::Fail("a refused entry took a password");
    }
    if (!source.TryPassword("") && !source.TryPassword("PASS")) return 0;
    std::vector<std::uint8_t> out(piece);
    std::size_t total = 0;
    while (const std::size_t got = source.Read(out.data(), out.size())) {
      if (got > out.size()) fuzzing::Fail("gave more than asked");
      total += got;
      if (total > packed) fuzzing::Fail("gave more than the data holds");
    }
    if (source.Read(out.data(), out.size()) != 0) fuzzing::Fail("the end did not stay the end");
  } catch (const engine::DecodeError&) {
    // What damaged data must give.
  }
  return 0;
}
