#include "engine/crypto/winzip_aes.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>

#include "engine/decode/entry_source.h"

namespace engine {

namespace {

constexpr int kRounds = 1000;
constexpr std::size_t kAesBlock = 16;

const EVP_CIPHER* CipherFor(std::size_t key_size) {
  return key_size == 16 ? EVP_aes_128_ecb() : key_size == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

}  // namespace

bool FindAesField(const std::uint8_t* extra, std::size_t size, AesField& field) {
  std::size_t at = 0;
  while (at + 4 <= size) {
    const unsigned id = extra[at] | extra[at + 1] << 8;
    const std::size_t length = extra[at + 2] | extra[at + 3] << 8;
    if (at + 4 + length > size) return false;
    const std::uint8_t* data = extra + at + 4;
    if (id == 0x9901) {
      if (length < 7 || data[2] != 'A' || data[3] != 'E') return false;
      field.version = static_cast<std::uint16_t>(data[0] | data[1] << 8);
      field.strength = data[4];
      field.method = static_cast<std::uint16_t>(data[5] | data[6] << 8);
      return field.strength >= 1 && field.strength <= 3;
    }
    at += 4 + length;
  }
  return false;
}

WinZipAesSource::WinZipAesSource(ByteSource& in, int strength, std::uint64_t packed_size)
    : in_(in), key_size_(8 + 8 * static_cast<std::size_t>(strength)), salt_size_(4 + 4 * strength), left_(0) {
  const std::uint64_t overhead = salt_size_ + sizeof check_ + kCodeSize;
  if (packed_size < overhead) throw DecodeError("its encryption header is cut short");
  left_ = packed_size - overhead;
  ReadExactly(in_, salt_, salt_size_);
  ReadExactly(in_, check_, sizeof check_);
}

WinZipAesSource::~WinZipAesSource() {
  EVP_CIPHER_CTX_free(cipher_);
  EVP_MAC_CTX_free(mac_);
  OPENSSL_cleanse(stream_, sizeof stream_);
}

bool WinZipAesSource::TryPassword(std::string_view password) {
  std::uint8_t keys[2 * 32 + 2];
  const std::size_t derived = 2 * key_size_ + 2;
  bool fits = PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt_,
                                     static_cast<int>(salt_size_), kRounds, static_cast<int>(derived), keys) == 1 &&
              CRYPTO_memcmp(keys + 2 * key_size_, check_, sizeof check_) == 0;
  if (fits) {
    EVP_CIPHER_CTX_free(cipher_);
    EVP_MAC_CTX_free(mac_);
    cipher_ = EVP_CIPHER_CTX_new();
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    mac_ = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
    EVP_MAC_free(hmac);
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    keyed_ = cipher_ && mac_ && EVP_EncryptInit_ex(cipher_, CipherFor(key_size_), nullptr, keys, nullptr) == 1 &&
             EVP_CIPHER_CTX_set_padding(cipher_, 0) == 1 &&
             EVP_MAC_init(mac_, keys + key_size_, key_size_, params) == 1;
    if (!keyed_) {
      OPENSSL_cleanse(keys, sizeof keys);
      throw DecodeError("its decryption cannot be started");
    }
    std::memset(counter_, 0, sizeof counter_);
    stream_used_ = kBatch;
  }
  OPENSSL_cleanse(keys, sizeof keys);
  return fits;
}

void WinZipAesSource::Keystream() {
  for (std::size_t block = 0; block < kBatch; block += kAesBlock) {
    for (std::size_t i = 0; i < sizeof counter_ && ++counter_[i] == 0; ++i) {
    }
    std::memcpy(counters_ + block, counter_, kAesBlock);
  }
  int made = 0;
  if (EVP_EncryptUpdate(cipher_, stream_, &made, counters_, static_cast<int>(kBatch)) != 1 ||
      made != static_cast<int>(kBatch)) {
    throw DecodeError("its decryption failed");
  }
  stream_used_ = 0;
}

std::size_t WinZipAesSource::Read(std::uint8_t* data, std::size_t max) {
  if (!keyed_) throw DecodeError("it is read before its password was found");
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(max, left_));
  if (want == 0) return 0;
  const std::size_t n = in_.Read(data, want);
  if (n == 0) throw DecodeError("its data is cut short");
  left_ -= n;
  if (EVP_MAC_update(mac_, data, n) != 1) throw DecodeError("its authentication failed");
  for (std::size_t i = 0; i < n;) {
    if (stream_used_ == kBatch) Keystream();
    const std::size_t step = std::min(n - i, kBatch - stream_used_);
    for (std::size_t k = 0; k < step; ++k) data[i + k] ^= stream_[stream_used_ + k];
    i += step;
    stream_used_ += step;
  }
  return n;
}

bool WinZipAesSource::Authentic() {
  std::uint8_t rest[4096];
  while (left_ > 0) Read(rest, sizeof rest);
  std::uint8_t stored[kCodeSize];
  ReadExactly(in_, stored, kCodeSize);
  std::uint8_t computed[EVP_MAX_MD_SIZE];
  std::size_t size = 0;
  if (EVP_MAC_final(mac_, computed, &size, sizeof computed) != 1 || size < kCodeSize) return false;
  return CRYPTO_memcmp(computed, stored, kCodeSize) == 0;
}

}  // namespace engine
