// The ciphers against answers worked out apart from the engine: ZipCrypto from
// PKWARE's key-update definition and from Info-ZIP's `zip -P`; WinZip AES
// from a stream built with PBKDF2-HMAC-SHA1 (python's hashlib, itself checked
// against RFC 6070), AES-256 from the openssl tool (checked against FIPS-197)
// and the counter and HMAC as WinZip's AE specification lays them out. An
// AE-2 entry has no CRC, so its authentication code is its only check: one
// flipped byte must fail as damaged data and write nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/failure.h"
#include "engine/crypto/winzip_aes.h"
#include "engine/crypto/zip_crypto.h"
#include "engine/decode/entry_source.h"
#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using unzip_testing::Shell;

// Python that writes, for `plain`, PKWARE's enciphered header and data under
// the password, and WinZip's AES-256 salt, check, data and code, from the
// definitions alone, after checking its own primitives against the published
// vectors.
const char kMake[] = R"PY(
import hashlib, hmac, subprocess, sys, zlib, binascii
# RFC 6070, PBKDF2-HMAC-SHA1, vectors 2 and 3.
assert hashlib.pbkdf2_hmac('sha1', b'password', b'salt', 2, 20).hex() == 'ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957'
assert hashlib.pbkdf2_hmac('sha1', b'password', b'salt', 4096, 20).hex() == '4b007901b765489abead49d926f721d065a429c1'
def aes256(key, blocks):
    return subprocess.run(['openssl', 'enc', '-aes-256-ecb', '-nopad', '-K', key.hex()], input=blocks,
                          capture_output=True, check=True).stdout
# FIPS-197, appendix C.3.
assert aes256(bytes(range(32)), bytes.fromhex('00112233445566778899aabbccddeeff')).hex() == \
    '8ea2b7ca516745bfeafc49904b496089'
password = b'known answer'
plain = open('plain', 'rb').read()
# PKWARE: three keys updated with each plain byte through CRC-32's table.
def crc_byte(crc, b): return zlib.crc32(bytes([b]), crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
k = [0x12345678, 0x23456789, 0x34567890]
def update(b):
    k[0] = crc_byte(k[0], b)
    k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
    k[2] = crc_byte(k[2], (k[1] >> 24) & 0xFF)
def encipher(b):
    t = (k[2] | 2) & 0xFFFF
    c = b ^ (((t * (t ^ 1)) >> 8) & 0xFF)
    update(b)
    return c
for b in password: update(b)
header = bytes(range(1, 12)) + bytes([zlib.crc32(plain) >> 24])
open('zipcrypto', 'wb').write(bytes(encipher(b) for b in header + plain))
open('check', 'wb').write(header[-1:])
# WinZip AES-256: keys and check by PBKDF2 (1000 rounds), little-endian counter from 1, HMAC-SHA1 over the ciphertext.
salt = bytes(range(16))
keys = hashlib.pbkdf2_hmac('sha1', password, salt, 1000, 66)
blocks = b''.join((i + 1).to_bytes(16, 'little') for i in range((len(plain) + 15) // 16))
stream = aes256(keys[:32], blocks)
cipher = bytes(p ^ s for p, s in zip(plain, stream))
code = hmac.new(keys[32:64], cipher, hashlib.sha1).digest()[:10]
open('aes', 'wb').write(salt + keys[64:66] + cipher + code)
)PY";

class KnownAnswersTest : public ::testing::Test {
 protected:
  fs::path C(const std::string& rest = "") const { return drives_.Root('C') / rest; }
  testing_support::TempDrives drives_;
};

std::string ReadAll(engine::ByteSource& source) {
  std::string out;
  std::uint8_t buffer[777];
  while (std::size_t n = source.Read(buffer, sizeof buffer)) out.append(reinterpret_cast<char*>(buffer), n);
  return out;
}

TEST_F(KnownAnswersTest, CiphersGiveThePublishedAnswers) {
  std::string plain;
  for (int i = 0; i < 5000; ++i) plain += "line " + std::to_string(i * 7919 % 1000) + "\n";
  testing_support::WriteFile(C("plain"), plain);
  testing_support::WriteFile(C("make.py"), kMake);
  Shell("python3 make.py", C());

  const std::string zipcrypto = ReadFile(C("zipcrypto"));
  for (const char* password : {"known answer", "known answeR"}) {
    SCOPED_TRACE(password);
    const bool right = std::string(password) == "known answer";
    engine::MemorySource in(reinterpret_cast<const std::uint8_t*>(zipcrypto.data()), zipcrypto.size());
    engine::ZipCryptoSource source(in, static_cast<std::uint8_t>(ReadFile(C("check")).at(0)));
    if (source.TryPassword(password) != right) {
      // One wrong password in 256 passes the one-byte check; then its bytes differ.
      EXPECT_FALSE(right);
      EXPECT_FALSE(ReadAll(source) == plain);
      continue;
    }
    if (right) {
      EXPECT_TRUE(ReadAll(source) == plain);
    }
  }

  const std::string aes = ReadFile(C("aes"));
  for (const char* password : {"known answer", "known answeR"}) {
    SCOPED_TRACE(password);
    const bool right = std::string(password) == "known answer";
    engine::MemorySource in(reinterpret_cast<const std::uint8_t*>(aes.data()), aes.size());
    engine::WinZipAesSource source(in, 3, aes.size());
    ASSERT_EQ(source.TryPassword(password), right);
    if (!right) continue;
    EXPECT_TRUE(ReadAll(source) == plain);
    EXPECT_TRUE(source.Authentic());
  }
}

// Info-ZIP's own ZipCrypto, as `zip -P` writes it, stored and deflated.
TEST_F(KnownAnswersTest, ZipPasswordArchivesOpen) {
  testing_support::WriteFile(C("src/a.txt"), std::string(3000, 'a').append("tail"));
  testing_support::WriteFile(C("src/b.bin"), "tiny");
  Shell("zip -q -P 'zip -P' pk.zip src/a.txt src/b.bin && zip -q -0 -P 'zip -P' pk0.zip src/a.txt src/b.bin", C());
  for (const char* archive : {"C:\\pk.zip", "C:\\pk0.zip"}) {
    SCOPED_TRACE(archive);
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    engine::UnzipControl control;
    control.setPassword("zip -P");
    ASSERT_NO_THROW(testing_support::ExtractEach(control, archive, "C:\\out"));
    EXPECT_EQ(ReadFile(C("out/src/a.txt")), ReadFile(C("src/a.txt")));
    EXPECT_EQ(ReadFile(C("out/src/b.bin")), "tiny");
  }
}

// AE-2 stores no CRC: a flipped byte of ciphertext is caught by the code
// alone, in a buffered entry and in a streamed one, and nothing is written.
// Stored under the cipher, so no decoder can notice the change first.
TEST_F(KnownAnswersTest, AnAe2EntryWithOneByteChangedFailsAndWritesNothing) {
  std::string large;
  for (int i = 0; large.size() < (3u << 19); ++i) large += std::to_string(i * 2654435761u) + " ";
  testing_support::WriteFile(C("src/small.txt"), std::string(5000, 's').append("small"));
  testing_support::WriteFile(C("src/large.txt"), large);
  for (const char* name : {"small.txt", "large.txt"}) {
    SCOPED_TRACE(name);
    const std::string archive = std::string("ae2-") + name + ".zip";
    Shell("cd src && 7zz a -tzip -mx=0 -mem=AES256 -pPASS ../" + archive + " " + name + " >/dev/null", C());
    // AE-2: the CRC field is 0, and the AES field's version 2.
    std::string bytes = ReadFile(C(archive));
    const std::size_t field = bytes.find(std::string("\x01\x99\x07\x00\x02\x00", 6));
    ASSERT_NE(field, std::string::npos) << "7zz did not write AE-2";
    // A byte well inside the ciphertext: past the local header, salt and check.
    const std::size_t flip = field + 11 + 16 + 2 + 100;
    bytes[flip] = static_cast<char>(bytes[flip] ^ 0x20);
    testing_support::WriteFile(C(archive), bytes);
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    engine::UnzipControl control;
    control.setPassword("PASS");
    control.setArchivePath("C:\\" + archive);
    control.setRequest(engine::kUnzipCount);
    control.setEntrySpec(std::string("\"") + name + "\"");
    control.setOverwrite(true);
    control.setTargetDir("\"C:\\out\"");
    int number = 0;
    std::string description;
    try {
      control.setRequest(engine::kUnzipExtract);
    } catch (const common::Failure& failure) {
      number = failure.number();
      description = failure.description();
    }
    EXPECT_EQ(number, common::kBadEntryData) << description;
    EXPECT_NE(description.find("authentication"), std::string::npos) << description;
    EXPECT_TRUE(fs::is_empty(C("out")));
  }
}

}  // namespace
