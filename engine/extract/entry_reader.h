#pragma once
// An entry's plain bytes for every method and encryption the engine reads:
// its stored bytes, deciphered (ZipCrypto, WinZip AES or PKWARE's strong
// encryption with AES) when the entry is encrypted, then decoded by its
// method's Decoder. Every failure names the entry; nothing here writes anything.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/archive/central_directory.h"
#include "engine/decode/decoder.h"
#include "engine/decode/decoder_memory.h"
#include "engine/crypto/passwords.h"
#include "engine/crypto/strong_encryption.h"
#include "engine/crypto/winzip_aes.h"
#include "engine/crypto/zip_crypto.h"

namespace engine {

// The method number of a WinZip AES entry; the real method is in its AES field.
inline constexpr std::uint16_t kAesMethod = 99;

// How an entry's data is read, from its central and local headers.
struct EntryMethod {
  enum class Encryption { kNone, kZipCrypto, kAes, kStrong };
  std::uint16_t method = 0;  // the compression method (under the encryption)
  Encryption encryption = Encryption::kNone;
  AesField aes;
  std::uint8_t zip_crypto_check = 0;  // what the ZipCrypto header's last byte must be
};

// `local_header` is the local header's first 30 bytes, `local_extra` its
// extra field. Throws common::Failure(kUnsupportedMethod) when the engine
// cannot read the entry.
EntryMethod MethodOf(const CentralEntry& entry, const std::uint8_t* local_header, const std::uint8_t* local_extra,
                     std::size_t extra_size);

// What a decoder's model and window may take in the extractor: a PPMd or
// LZMA header asking more is refused, so a hostile archive cannot exhaust memory.
constexpr std::size_t kExtractorDecoderMemory = std::size_t{192} << 20;

// Whether the extractor's own paths read the entry (stored or deflated, not encrypted).
inline bool IsPlainStoredOrDeflated(const EntryMethod& method) {
  return method.encryption == EntryMethod::Encryption::kNone && (method.method == 0 || method.method == 8);
}

class EntryReader {
 public:
  // `source` gives the entry's stored bytes. For an encrypted entry the
  // password is found here, through `passwords`, so a missing or wrong one
  // fails before anything is made for the entry; strong encryption with
  // certificates or a cipher other than AES fails with kEncryptedEntry,
  // naming it. The decoder takes at most
  // `max_memory` for its model and window, from `memory` (may be null), which
  // outlives the reader. Throws common::Failure.
  EntryReader(const CentralEntry& entry, const EntryMethod& method, std::unique_ptr<ByteSource> source,
              Passwords& passwords, std::size_t max_memory, DecoderMemory* memory);
  ~EntryReader();
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  // Exactly the next `size` plain bytes into `out`, never past the declared
  // size. Throws common::Failure naming the entry when the data is bad.
  void Fill(std::uint8_t* out, std::size_t size);

  // After the declared size: the stream must end there, the CRC match and,
  // under AES, the authentication code; then the password is kept.
  void Finish();

 private:
  [[noreturn]] void Fail(const std::string& why) const;
  std::size_t Decode(std::uint8_t* out, std::size_t max);

  const CentralEntry& entry_;
  EntryMethod method_;
  Passwords& passwords_;
  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<ZipCryptoSource> zip_crypto_;
  std::unique_ptr<WinZipAesSource> aes_;
  std::unique_ptr<StrongEncryptionSource> strong_;
  std::unique_ptr<Decoder> decoder_;
  bool password_passed_ = false;  // a ZipCrypto password passed its one-byte check
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
};

}  // namespace engine
