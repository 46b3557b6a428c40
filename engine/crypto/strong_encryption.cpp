#include "engine/crypto/strong_encryption.h"

#include <openssl/crypto.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/decode/entry_source.h"

namespace engine {

namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kDigestSize = 20;  // SHA-1
constexpr std::uint16_t kPasswordFlag = 0x0001;
// Format, AlgID, BitLen, Flags, ErdSize, Reserved1 and VSize: what Size covers besides the two blocks.
constexpr std::uint32_t kFixedSize = 16;

unsigned Le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

// AES key bytes for an AlgID; 0 for any other cipher.
std::size_t AesKeySize(std::uint16_t algorithm) {
  switch (algorithm) {
    case 0x660E: return 16;
    case 0x660F: return 24;
    case 0x6610: return 32;
    default: return 0;
  }
}

const EVP_CIPHER* AesCbc(std::size_t key_size) {
  return key_size == 16 ? EVP_aes_128_cbc() : key_size == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* cipher) const { EVP_CIPHER_CTX_free(cipher); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// A CBC decryption under `key` from `iv`, unpadded: the caller takes the padding off.
CipherPtr CbcDecryption(const std::uint8_t* key, std::size_t key_size, const std::uint8_t* iv) {
  CipherPtr cipher(EVP_CIPHER_CTX_new());
  if (!cipher || EVP_DecryptInit_ex(cipher.get(), AesCbc(key_size), nullptr, key, iv) != 1 ||
      EVP_CIPHER_CTX_set_padding(cipher.get(), 0) != 1) {
    throw DecodeError("its decryption cannot be started");
  }
  return cipher;
}

// Whole blocks only, so all of them come out at once.
void Decrypt(EVP_CIPHER_CTX* cipher, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  int made = 0;
  if (EVP_DecryptUpdate(cipher, out, &made, in, static_cast<int>(size)) != 1 ||
      static_cast<std::size_t>(made) != size) {
    throw DecodeError("its decryption failed");
  }
}

void Sha1(std::initializer_list<std::pair<const void*, std::size_t>> parts, std::uint8_t* digest) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool done = hash && EVP_DigestInit_ex(hash.get(), EVP_sha1(), nullptr) == 1;
  for (const auto& [data, size] : parts) done = done && EVP_DigestUpdate(hash.get(), data, size) == 1;
  unsigned size = 0;
  if (!done || EVP_DigestFinal_ex(hash.get(), digest, &size) != 1 || size != kDigestSize) {
    throw DecodeError("its key cannot be derived");
  }
}

// DeriveKey: SHA-1 of the digest over 64 bytes of 0x36, then over 64 of
// 0x5C; the key is the start of the two results one after the other.
void DeriveKey(const std::uint8_t* digest, std::uint8_t* key, std::size_t key_size) {
  std::uint8_t both[2 * kDigestSize];
  std::uint8_t pad[64];
  for (int half = 0; half < 2; ++half) {
    std::memset(pad, half == 0 ? 0x36 : 0x5C, sizeof pad);
    for (std::size_t i = 0; i < kDigestSize; ++i) pad[i] ^= digest[i];
    Sha1({{pad, sizeof pad}}, both + half * kDigestSize);
  }
  std::memcpy(key, both, key_size);
  OPENSSL_cleanse(both, sizeof both);
  OPENSSL_cleanse(pad, sizeof pad);
}

// PKCS#7: the bytes of padding at the end of `data`, or 0 when it is not padding.
std::size_t Padding(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pad = data[size - 1];
  if (pad == 0 || pad > kBlock || pad > size) return 0;
  for (std::size_t i = size - pad; i < size; ++i) {
    if (data[i] != pad) return 0;
  }
  return pad;
}

}  // namespace

std::string StrongCipherName(std::uint16_t algorithm) {
  switch (algorithm) {
    case 0x6601: return "DES";
    case 0x6602: case 0x6702: return "RC2";
    case 0x6603: return "3DES";
    case 0x6609: return "3DES (112-bit)";
    case 0x660E: return "AES-128";
    case 0x660F: return "AES-192";
    case 0x6610: return "AES-256";
    case 0x6720: return "Blowfish";
    case 0x6721: return "Twofish";
    case 0x6801: return "RC4";
    default: {
      char number[16];
      std::snprintf(number, sizeof number, "0x%04X", algorithm);
      return std::string("an unknown cipher (") + number + ")";
    }
  }
}

std::string DecryptionHeader::Refusal() const {
  if (AesKeySize(algorithm) == 0) return "with " + StrongCipherName(algorithm);
  // Recipients' keys come from their certificates, which the engine does not hold.
  if (!(flags & kPasswordFlag) || recipients != 0) return "with certificates";
  return "";
}

DecryptionHeader ReadDecryptionHeader(ByteSource& in, std::uint64_t packed_size) {
  DecryptionHeader header;
  std::uint8_t bytes[10];
  ReadExactly(in, bytes, 2);
  if (Le16(bytes) != sizeof header.iv) throw DecodeError("its decryption header's IV is not 16 bytes");
  ReadExactly(in, header.iv, sizeof header.iv);
  ReadExactly(in, bytes, 4);
  const std::uint32_t size = Le32(bytes);
  header.size = 2 + sizeof header.iv + 4 + std::uint64_t{size};
  if (size < kFixedSize || header.size > packed_size) throw DecodeError("its decryption header's size is wrong");
  ReadExactly(in, bytes, 10);
  header.format = static_cast<std::uint16_t>(Le16(bytes));
  header.algorithm = static_cast<std::uint16_t>(Le16(bytes + 2));
  header.bit_length = static_cast<std::uint16_t>(Le16(bytes + 4));
  header.flags = static_cast<std::uint16_t>(Le16(bytes + 6));
  const std::size_t random_size = Le16(bytes + 8);
  if (header.format != 3) throw DecodeError("its decryption header is of an unknown format");
  if (kFixedSize + random_size > size) throw DecodeError("its decryption header's sizes disagree");
  header.random_data.resize(random_size);
  ReadExactly(in, header.random_data.data(), random_size);
  ReadExactly(in, bytes, 4);
  header.recipients = Le32(bytes);
  // Certificate data follows a recipient count; a refused entry is read no further.
  if (!header.Refusal().empty()) return header;

  ReadExactly(in, bytes, 2);
  const std::size_t validation_size = Le16(bytes);
  if (kFixedSize + random_size + validation_size != size) {
    throw DecodeError("its decryption header's sizes disagree");
  }
  header.validation.resize(validation_size);
  ReadExactly(in, header.validation.data(), validation_size);
  if (header.bit_length != 8 * AesKeySize(header.algorithm)) {
    throw DecodeError("its decryption header's key length does not match its cipher");
  }
  // CBC: both are whole blocks, the random data with its padding.
  if (random_size < kBlock || random_size % kBlock != 0 || validation_size < kBlock ||
      validation_size % kBlock != 0) {
    throw DecodeError("its decryption header's blocks are not whole");
  }
  const std::uint64_t data_size = packed_size - header.size;
  if (data_size < kBlock || data_size % kBlock != 0) throw DecodeError("its enciphered data is not whole blocks");
  return header;
}

StrongEncryptionSource::StrongEncryptionSource(ByteSource& in, std::uint64_t packed_size)
    : in_(in), header_(ReadDecryptionHeader(in, packed_size)), left_(packed_size - header_.size) {}

StrongEncryptionSource::~StrongEncryptionSource() {
  EVP_CIPHER_CTX_free(cipher_);
  OPENSSL_cleanse(plain_, sizeof plain_);
}

bool StrongEncryptionSource::TryPassword(std::string_view password) {
  if (!header_.Refusal().empty()) throw DecodeError("its cipher cannot be deciphered");
  const std::size_t key_size = AesKeySize(header_.algorithm);
  std::uint8_t digest[kDigestSize];
  std::uint8_t key[32];
  std::vector<std::uint8_t> random(header_.random_data.size());
  std::vector<std::uint8_t> validation(header_.validation.size());
  bool fits = false;
  try {
    Sha1({{password.data(), password.size()}}, digest);
    DeriveKey(digest, key, key_size);
    Decrypt(CbcDecryption(key, key_size, header_.iv).get(), header_.random_data.data(), random.size(),
            random.data());
    // A wrong master key leaves no valid padding, nearly always.
    const std::size_t pad = Padding(random.data(), random.size());
    if (pad != 0) {
      Sha1({{header_.iv, sizeof header_.iv}, {random.data(), random.size() - pad}}, digest);
      DeriveKey(digest, key, key_size);
      CipherPtr cipher = CbcDecryption(key, key_size, header_.iv);
      Decrypt(cipher.get(), header_.validation.data(), validation.size(), validation.data());
      const std::size_t checked = validation.size() - 4;
      fits = crc32(0, validation.data(), static_cast<uInt>(checked)) == Le32(validation.data() + checked);
      if (fits) {
        // The data's chain goes on from the validation data's last block.
        EVP_CIPHER_CTX_free(cipher_);
        cipher_ = cipher.release();
        keyed_ = true;
        plain_at_ = plain_end_ = 0;
      }
    }
  } catch (...) {
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(digest, sizeof digest);
    OPENSSL_cleanse(random.data(), random.size());
    throw;
  }
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(digest, sizeof digest);
  OPENSSL_cleanse(random.data(), random.size());
  return fits;
}

void StrongEncryptionSource::Decipher() {
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, left_));
  const std::size_t got = in_.Read(enciphered_, want);
  if (got == 0) throw DecodeError("its data is cut short");
  left_ -= got;
  int made = 0;
  if (EVP_DecryptUpdate(cipher_, plain_, &made, enciphered_, static_cast<int>(got)) != 1) {
    throw DecodeError("its decryption failed");
  }
  plain_at_ = 0;
  plain_end_ = static_cast<std::size_t>(made);
  if (left_ == 0) {
    // The last block came out whole with this batch: its padding goes.
    const std::size_t pad = Padding(plain_, plain_end_);
    if (pad == 0) throw DecodeError("its padding is damaged");
    plain_end_ -= pad;
  }
}

std::size_t StrongEncryptionSource::Read(std::uint8_t* data, std::size_t max) {
  if (!keyed_) throw DecodeError("it is read before its password was found");
  while (plain_at_ == plain_end_) {
    if (left_ == 0) return 0;
    Decipher();
  }
  const std::size_t n = std::min(max, plain_end_ - plain_at_);
  std::memcpy(data, plain_ + plain_at_, n);
  plain_at_ += n;
  return n;
}

}  // namespace engine
