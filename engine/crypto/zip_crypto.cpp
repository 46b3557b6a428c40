#include "engine/crypto/zip_crypto.h"

#include <openssl/crypto.h>
#include <zlib.h>

#include "engine/decode/entry_source.h"

namespace engine {

namespace {

// The CRC-32 table (reflected 0xEDB88320) that the key schedule steps with.
const z_crc_t* const kCrcTable = get_crc_table();

std::uint32_t CrcStep(std::uint32_t crc, std::uint8_t byte) { return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

}  // namespace

ZipCryptoSource::ZipCryptoSource(ByteSource& in, std::uint8_t check) : in_(in), check_(check) {
  ReadExactly(in_, header_, kHeaderSize);
}

ZipCryptoSource::~ZipCryptoSource() { OPENSSL_cleanse(keys_, sizeof keys_); }

void ZipCryptoSource::Update(std::uint8_t plain) {
  keys_[0] = CrcStep(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = CrcStep(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
}

std::uint8_t ZipCryptoSource::Decipher(std::uint8_t cipher) {
  const std::uint32_t t = (keys_[2] | 2) & 0xFFFF;
  const std::uint8_t plain = cipher ^ static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
  Update(plain);
  return plain;
}

bool ZipCryptoSource::TryPassword(std::string_view password) {
  keys_[0] = 0x12345678u;
  keys_[1] = 0x23456789u;
  keys_[2] = 0x34567890u;
  for (char c : password) Update(static_cast<std::uint8_t>(c));
  std::uint8_t last = 0;
  for (std::uint8_t byte : header_) last = Decipher(byte);
  return last == check_;
}

std::size_t ZipCryptoSource::Read(std::uint8_t* data, std::size_t max) {
  const std::size_t n = in_.Read(data, max);
  for (std::size_t i = 0; i < n; ++i) data[i] = Decipher(data[i]);
  return n;
}

}  // namespace engine
