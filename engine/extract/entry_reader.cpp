#include "engine/extract/entry_reader.h"

#include <libdeflate.h>

#include "common/failure.h"
#include "engine/archive/entry_path.h"
#include "engine/decode/method_decoders.h"
#include "engine/extract/local_header.h"

namespace engine {

namespace {

constexpr std::uint16_t kEncrypted = 0x0001;
constexpr std::uint16_t kSizesAfterData = 0x0008;
constexpr std::uint16_t kStrongEncryption = 0x0040;

[[noreturn]] void Unsupported(const CentralEntry& entry, const std::string& why) {
  throw common::Failure(common::kUnsupportedMethod, "The entry " + QuotedName(entry.name) + " " + why + ".");
}

}  // namespace

EntryMethod MethodOf(const CentralEntry& entry, const std::uint8_t* local_header, const std::uint8_t* local_extra,
                     std::size_t extra_size) {
  EntryMethod method;
  method.method = entry.method;
  if (entry.flags & kStrongEncryption) {
    // The decryption header in front of the data says how; it is read with the data.
    method.encryption = EntryMethod::Encryption::kStrong;
  } else if (entry.method == kAesMethod) {
    if (!FindAesField(local_extra, extra_size, method.aes)) {
      Unsupported(entry, "is marked as WinZip AES encrypted, but its AES field is missing or not understood");
    }
    method.encryption = EntryMethod::Encryption::kAes;
    method.method = method.aes.method;
  } else if (entry.flags & kEncrypted) {
    method.encryption = EntryMethod::Encryption::kZipCrypto;
    // With the sizes after the data, the CRC was not known when the header
    // was written: the check byte is the time's high byte instead.
    const unsigned local_flags = local_header[6] | local_header[7] << 8;
    // The check byte comes from the CRC: where the headers disagree on it,
    // no password would pass, and the user would be told a right one is wrong.
    if (!(local_flags & kSizesAfterData) && GetLe32(local_header + 14) != entry.crc) {
      HeadersDisagree(entry, HeadersDisagreement(local_header, entry));
    }
    method.zip_crypto_check =
        (local_flags & kSizesAfterData) ? local_header[11] : static_cast<std::uint8_t>(entry.crc >> 24);
  }
  if (!CanDecode(method.method)) {
    Unsupported(entry, "uses compression method " + std::to_string(method.method) + ", which cannot be extracted");
  }
  return method;
}

EntryReader::EntryReader(const CentralEntry& entry, const EntryMethod& method, std::unique_ptr<ByteSource> source,
                         Passwords& passwords, std::size_t max_memory,
                         DecoderMemory* memory)
    : entry_(entry), method_(method), passwords_(passwords), source_(std::move(source)) {
  try {
    ByteSource* data = source_.get();
    if (method_.encryption == EntryMethod::Encryption::kZipCrypto) {
      zip_crypto_ = std::make_unique<ZipCryptoSource>(*data, method_.zip_crypto_check);
      passwords_.Find(entry_.name, [&](std::string_view password) { return zip_crypto_->TryPassword(password); });
      password_passed_ = true;
      data = zip_crypto_.get();
    } else if (method_.encryption == EntryMethod::Encryption::kAes) {
      aes_ = std::make_unique<WinZipAesSource>(*data, method_.aes.strength, entry_.packed_size);
      passwords_.Find(entry_.name, [&](std::string_view password) { return aes_->TryPassword(password); });
      data = aes_.get();
    } else if (method_.encryption == EntryMethod::Encryption::kStrong) {
      strong_ = std::make_unique<StrongEncryptionSource>(*data, entry_.packed_size);
      const std::string refusal = strong_->header().Refusal();
      if (!refusal.empty()) {
        throw common::Failure(common::kEncryptedEntry, "The entry " + QuotedName(entry_.name) +
                                                           " uses PKWARE's strong encryption " + refusal +
                                                           ", which cannot be extracted.");
      }
      passwords_.Find(entry_.name, [&](std::string_view password) { return strong_->TryPassword(password); });
      data = strong_.get();
    }
    DecodeParams params;
    params.flags = entry_.flags;
    params.plain_size = entry_.plain_size;
    params.max_memory = max_memory;
    params.memory = memory;
    decoder_ = MakeDecoder(method_.method, *data, params);
  } catch (const DecodeMemoryLimit& limit) {
    Unsupported(entry_, std::string("cannot be extracted: ") + limit.what());
  } catch (const DecodeError& error) {
    Fail(error.what());
  }
}

EntryReader::~EntryReader() = default;

void EntryReader::Fail(const std::string& why) const {
  // ZipCrypto checks the password with one byte only: a wrong password
  // that passed shows up here, as bad data.
  if (password_passed_) {
    throw common::Failure(common::kWrongPassword, "The password for " + QuotedName(entry_.name) +
                                                      " is wrong, or the entry is damaged: " + why + ".");
  }
  throw common::Failure(common::kBadEntryData, "The entry " + QuotedName(entry_.name) + " is damaged: " + why + ".");
}

std::size_t EntryReader::Decode(std::uint8_t* out, std::size_t max) {
  try {
    return decoder_->Read(out, max);
  } catch (const DecodeMemoryLimit& limit) {
    Unsupported(entry_, std::string("cannot be extracted: ") + limit.what());
  } catch (const DecodeError& error) {
    Fail(error.what());
  }
}

void EntryReader::Fill(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t n = Decode(out + done, size - done);
    if (n == 0) Fail("it holds less data than its size");
    done += n;
  }
  crc_ = libdeflate_crc32(crc_, out, size);
  produced_ += size;
}

void EntryReader::Finish() {
  if (produced_ < entry_.plain_size) Fail("it holds less data than its size");
  std::uint8_t probe;
  if (Decode(&probe, 1) != 0) Fail("it holds more data than its size");
  bool authentic = true;
  try {
    authentic = !aes_ || aes_->Authentic();
  } catch (const DecodeError& error) {
    Fail(error.what());
  }
  if (!authentic) Fail("its authentication code does not match");
  // AE-2 stores no CRC: the authentication code stands for it.
  const bool has_crc = !(aes_ && method_.aes.version == 2);
  if (has_crc && crc_ != entry_.crc) Fail("its CRC does not match");
  if (zip_crypto_ || aes_ || strong_) passwords_.Worked();
}

}  // namespace engine
