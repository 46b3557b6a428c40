#pragma once
// PKWARE's strong encryption, password-based, with AES (flag bit 6). The
// entry's data starts with a decryption header: an IV, the random data
// enciphered under the master key, and password validation data. The master
// key comes from the password, the file key from the IV and the random data,
// each by DeriveKey over SHA-1; the file key deciphers the validation data
// (its last four bytes are the CRC-32 of the rest) and then, in the same CBC
// chain, the entry's padded data. The cryptography is libcrypto's.
//
// Certificate recipients and the older ciphers (DES, 3DES, RC2, RC4,
// Blowfish, Twofish) are read far enough to be named, and refused.

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decode/decoder.h"

namespace engine {

// What the decryption header says, before any password is tried.
struct DecryptionHeader {
  std::uint8_t iv[16] = {};
  std::uint16_t format = 0;
  std::uint16_t algorithm = 0;  // AlgID: 0x660E, 0x660F, 0x6610 are AES-128, -192, -256
  std::uint16_t bit_length = 0;
  std::uint16_t flags = 0;      // 1: password, 2: certificates, 3: either
  std::uint32_t recipients = 0;
  std::vector<std::uint8_t> random_data;  // enciphered, padded
  std::vector<std::uint8_t> validation;   // enciphered, its CRC-32 included
  std::uint64_t size = 0;                 // bytes the whole header takes

  // Why the engine cannot read this entry, in words that follow "uses
  // PKWARE's strong encryption" ("with 3DES", "with certificates"); empty
  // when it can.
  std::string Refusal() const;
};

// The cipher an AlgID names ("AES-256", "3DES", "RC4"...).
std::string StrongCipherName(std::uint16_t algorithm);

// Reads the decryption header from `in`, of an entry whose data (header
// included) is `packed_size` bytes. Throws DecodeError when it is cut short
// or does not hold together. An entry the engine refuses (see Refusal) is
// read only as far as that needs.
DecryptionHeader ReadDecryptionHeader(ByteSource& in, std::uint64_t packed_size);

class StrongEncryptionSource : public ByteSource {
 public:
  // Reads the decryption header from `in`. Throws DecodeError as
  // ReadDecryptionHeader does.
  StrongEncryptionSource(ByteSource& in, std::uint64_t packed_size);
  ~StrongEncryptionSource() override;
  StrongEncryptionSource(const StrongEncryptionSource&) = delete;
  StrongEncryptionSource& operator=(const StrongEncryptionSource&) = delete;

  const DecryptionHeader& header() const { return header_; }

  // Derives the keys from `password`; whether the validation data passes
  // (its 32-bit CRC lets about one wrong password in four billion through).
  // Throws DecodeError for an entry the header's Refusal names.
  bool TryPassword(std::string_view password);

  // The deciphered data, its padding taken off at the end.
  std::size_t Read(std::uint8_t* data, std::size_t max) override;

 private:
  void Decipher();

  static constexpr std::size_t kBatch = 16384;

  ByteSource& in_;
  DecryptionHeader header_;
  std::uint64_t left_ = 0;  // enciphered bytes not yet read
  EVP_CIPHER_CTX* cipher_ = nullptr;
  bool keyed_ = false;
  std::uint8_t enciphered_[kBatch] = {};
  std::uint8_t plain_[kBatch + 32] = {};
  std::size_t plain_at_ = 0;
  std::size_t plain_end_ = 0;
};

}  // namespace engine
