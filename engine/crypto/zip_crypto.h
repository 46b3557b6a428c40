#pragma once
// Traditional PKWARE encryption ("ZipCrypto"): a 12-byte header in front of
// the entry's data, then every byte enciphered with three keys that the
// password and the plain bytes so far drive. The header's last byte gives a
// one-byte check of the password.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/decode/decoder.h"

namespace engine {

class ZipCryptoSource : public ByteSource {
 public:
  static constexpr std::size_t kHeaderSize = 12;

  // Reads the header from `in`. `check` is what its last byte must decipher
  // to: the CRC's high byte, or the time's when the sizes follow the data.
  // Throws DecodeError when the data is shorter than the header.
  ZipCryptoSource(ByteSource& in, std::uint8_t check);
  ~ZipCryptoSource() override;
  ZipCryptoSource(const ZipCryptoSource&) = delete;
  ZipCryptoSource& operator=(const ZipCryptoSource&) = delete;

  // Sets the keys from `password`; whether it passes the header's check (one
  // wrong password in 256 does too: the entry's CRC has the last word).
  bool TryPassword(std::string_view password);

  // The deciphered data, after the header.
  std::size_t Read(std::uint8_t* data, std::size_t max) override;

 private:
  void Update(std::uint8_t plain);
  std::uint8_t Decipher(std::uint8_t cipher);

  ByteSource& in_;
  std::uint8_t header_[kHeaderSize];
  std::uint8_t check_;
  std::uint32_t keys_[3] = {};
};

}  // namespace engine
