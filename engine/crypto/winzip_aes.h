#pragma once
// WinZip AES encryption (method 99 with extra field 0x9901, AE-1 and AE-2):
// a salt and a two-byte password check in front of the data, AES in counter
// mode over it (WinZip's counter: little-endian, from 1), and ten bytes of
// HMAC-SHA1 over the enciphered data behind it. Keys come from the password
// by PBKDF2-HMAC-SHA1, 1000 rounds. The cryptography is libcrypto's.

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/decode/decoder.h"

namespace engine {

// What extra field 0x9901 says.
struct AesField {
  std::uint16_t version = 0;  // 1: AE-1 (the CRC is kept), 2: AE-2 (the CRC is 0)
  int strength = 0;           // 1, 2, 3: AES-128, -192, -256
  std::uint16_t method = 0;   // the compression method under the encryption
};

// Finds field 0x9901 in an extra block; false when it is missing or malformed.
bool FindAesField(const std::uint8_t* extra, std::size_t size, AesField& field);

class WinZipAesSource : public ByteSource {
 public:
  static constexpr std::size_t kCodeSize = 10;

  // Reads the salt and the check from `in`. `packed_size` is the entry's
  // whole stored size: salt, check, data and code. Throws DecodeError when
  // that cannot hold them.
  WinZipAesSource(ByteSource& in, int strength, std::uint64_t packed_size);
  ~WinZipAesSource() override;
  WinZipAesSource(const WinZipAesSource&) = delete;
  WinZipAesSource& operator=(const WinZipAesSource&) = delete;

  // Derives the keys from `password`; whether it passes the two-byte check.
  bool TryPassword(std::string_view password);

  // The deciphered data, authenticated as it goes.
  std::size_t Read(std::uint8_t* data, std::size_t max) override;

  // Reads what the decoder left of the data and the code behind it; whether
  // the code matches. Only then are the bytes read known to be the entry's.
  bool Authentic();

 private:
  void Keystream();

  static constexpr std::size_t kBatch = 4096;  // keystream made at a time, in AES blocks

  ByteSource& in_;
  std::size_t key_size_;
  std::size_t salt_size_;
  std::uint8_t salt_[16] = {};
  std::uint8_t check_[2] = {};
  std::uint64_t left_;  // enciphered bytes not yet read
  EVP_CIPHER_CTX* cipher_ = nullptr;
  EVP_MAC_CTX* mac_ = nullptr;
  bool keyed_ = false;
  std::uint8_t counter_[16] = {};
  std::uint8_t counters_[kBatch] = {};
  std::uint8_t stream_[kBatch] = {};
  std::size_t stream_used_ = kBatch;
};

}  // namespace engine
