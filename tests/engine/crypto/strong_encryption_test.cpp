// PKWARE's strong encryption against archives written apart from the engine,
// byte for byte from PKWARE's APPNOTE (tests/support/strong_encrypted.py,
// whose AES and SHA-1 are checked against FIPS vectors), each also opened by
// 7-Zip with the same password. Other ciphers and certificate recipients are
// refused by name, and damage fails as damage, with nothing written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/failure.h"
#include "engine/archive/zip_format.h"
#include "engine/crypto/strong_encryption.h"
#include "engine/decode/entry_source.h"
#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;

// Where the first entry's data starts: after its 30-byte local header, its
// name "text.txt" and the 12-byte 0x0017 field; its packed size is at 18.
constexpr std::size_t kFirstData = 30 + 8 + 12;
using testing_support::ReadFile;
using unzip_testing::Shell;

const char* const kFiles[] = {"text.txt", "noise.bin", "empty.txt", "block.txt", "d/large.txt"};

class StrongEncryptionTest : public ::testing::Test {
 protected:
  StrongEncryptionTest() {
    std::string text, large;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    // Past the source's batches even deflated: little in it repeats.
    for (unsigned i = 0; large.size() < 300000; ++i) large += std::to_string(i * 2654435761u) + " ";
    std::string noise;
    for (unsigned i = 0, x = 1; i < 777; ++i) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    testing_support::WriteFile(C("src/text.txt"), text);
    testing_support::WriteFile(C("src/noise.bin"), noise);
    testing_support::WriteFile(C("src/empty.txt"), "");
    testing_support::WriteFile(C("src/block.txt"), std::string(16, 'b'));  // a whole block of padding after it
    testing_support::WriteFile(C("src/d/large.txt"), large);
  }

  fs::path C(const std::string& rest = "") const { return drives_.Root('C') / rest; }

  // tests/support/strong_encrypted.py over every file (or text.txt alone), into C:\<archive>.
  void Make(const std::string& archive, const std::string& password, int bits, const std::string& options = "",
            bool all = true) {
    std::string files = " text.txt";
    if (all) {
      files.clear();
      for (const char* file : kFiles) files += std::string(" ") + file;
    }
    Shell(std::string("python3 ") + testing_support::ScriptsDir() + "/strong_encrypted.py ../" + archive + " " +
              testing_support::ShellQuote(password) + " " + std::to_string(bits) + files + " " + options,
          C("src"));
  }

  // Each entry of C:\<archive> into a fresh C:\out under `password`; the
  // first failure's number (0 when none) and description.
  int ExtractAll(const std::string& archive, const std::string& password, std::string& description) {
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    engine::UnzipControl control;
    control.setPassword(password);
    try {
      testing_support::ExtractEach(control, "C:\\" + archive, "C:\\out");
    } catch (const common::Failure& failure) {
      description = failure.description();
      return failure.number();
    }
    return 0;
  }

  testing_support::TempDrives drives_;
};

// AES-128, -192 and -256, deflated and stored, and the sizes a writer may
// choose for its random and validation data: 7-Zip and the engine both give
// back every file; a wrong password is refused before anything is written.
TEST_F(StrongEncryptionTest, AesArchivesOpenAsSevenZipOpensThem) {
  const struct {
    int bits;
    const char* options;
  } cases[] = {
      {128, ""}, {192, ""}, {256, ""},
      {128, "--stored"}, {192, "--stored"}, {256, "--stored"},
      {256, "--random-size 32 --validation-size 28 --seed 2"},
      {128, "--no-extra --stored --seed 3"},  // the decryption header alone says how
  };
  for (const auto& c : cases) {
    const std::string archive = "strong" + std::to_string(c.bits) + ".zip";
    SCOPED_TRACE(archive + " " + c.options);
    Make(archive, "pass word", c.bits, c.options);
    if (std::string(c.options).find("--no-extra") == std::string::npos) {
      // 7-Zip names the method by the 0x0017 field, so it reads only archives that carry it.
      fs::remove_all(C("7z"));
      Shell("7zz x -y '-ppass word' -o7z " + archive + " >/dev/null", C());
      for (const char* file : kFiles) EXPECT_TRUE(ReadFile(C("7z") / file) == ReadFile(C("src") / file)) << file;
    }
    std::string description;
    ASSERT_EQ(ExtractAll(archive, "pass word", description), 0) << description;
    for (const char* file : kFiles) EXPECT_TRUE(ReadFile(C("out") / file) == ReadFile(C("src") / file)) << file;

    EXPECT_EQ(ExtractAll(archive, "pass wore", description), common::kWrongPassword) << description;
    EXPECT_NE(description.find("\"text.txt\" is wrong"), std::string::npos) << description;
    EXPECT_TRUE(fs::is_empty(C("out")));
  }
}

// The older ciphers and certificate recipients: refused with 1005, naming
// the cipher or the certificates, before any password is asked for.
TEST_F(StrongEncryptionTest, OtherCiphersAndCertificatesAreRefusedByName) {
  const struct {
    const char* options;
    const char* named;
  } cases[] = {
      {"--cipher 3des", "with 3DES,"},
      {"--cipher 3des112", "with 3DES (112-bit),"},
      {"--cipher rc2", "with RC2,"},
      {"--cipher rc4", "with RC4,"},
      {"--cipher des", "with DES,"},
      {"--certificates 1", "with certificates,"},
      {"--certificates 2 --password-too", "with certificates,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    Make("refused.zip", "pw", 256, c.options, false);
    std::string description;
    EXPECT_EQ(ExtractAll("refused.zip", "", description), common::kEncryptedEntry) << description;
    EXPECT_NE(description.find("\"text.txt\" uses PKWARE's strong encryption " + std::string(c.named) +
                               " which cannot be extracted."),
              std::string::npos)
        << description;
    EXPECT_TRUE(fs::is_empty(C("out")));
  }
}

// Damage in each part of an entry: the decryption header's sizes, its
// validation data, the data and its padding. A damaged header or data is
// damaged data; damaged validation cannot be told from a wrong password.
TEST_F(StrongEncryptionTest, DamageFailsAndWritesNothing) {
  Make("sound.zip", "pw", 128, "--stored", false);
  const std::string sound = ReadFile(C("sound.zip"));
  const std::size_t data = kFirstData;
  const std::size_t packed = engine::GetLe32(sound.data() + 18);
  const std::size_t header = 2 + 16 + 4 + 16 + 32 + 16;  // IV, Size, fixed fields, random data, validation
  const struct {
    const char* what;
    std::size_t at;
    unsigned char change;
    int number;
    const char* says;
  } cases[] = {
      {"IV size", data, 0x10 ^ 0x08, common::kBadEntryData, "IV is not 16 bytes"},
      {"header size", data + 18, 0x01, common::kBadEntryData, "sizes disagree"},
      {"format", data + 22, 0x01, common::kBadEntryData, "unknown format"},
      {"key length", data + 26, 0x40, common::kBadEntryData, "key length"},
      {"validation data", data + header - 1, 0x01, common::kWrongPassword, "is wrong"},
      {"data", data + header + 100, 0x20, common::kBadEntryData, "CRC"},
      // The block before the last one steers the last one's bytes: its padding's last byte changes.
      {"padding", data + packed - 17, 0x01, common::kBadEntryData, "padding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = sound;
    bytes[c.at] = static_cast<char>(bytes[c.at] ^ c.change);
    testing_support::WriteFile(C("damaged.zip"), bytes);
    std::string description;
    EXPECT_EQ(ExtractAll("damaged.zip", "pw", description), c.number) << description;
    EXPECT_NE(description.find("\"text.txt\""), std::string::npos) << description;
    EXPECT_NE(description.find(c.says), std::string::npos) << description;
    EXPECT_TRUE(fs::is_empty(C("out")));
  }
}

// The source handed out in odd pieces gives the same bytes as in one go:
// the padding is taken off only at the very end.
TEST_F(StrongEncryptionTest, SourceReadInOddPieces) {
  Make("pieces.zip", "pw", 192, "--stored", false);
  const std::string zip = ReadFile(C("pieces.zip"));
  const std::size_t data = kFirstData;
  const std::size_t packed = engine::GetLe32(zip.data() + 18);
  for (std::size_t piece : {1u, 15u, 17u, 4096u, 100000u}) {
    SCOPED_TRACE(piece);
    engine::MemorySource in(reinterpret_cast<const std::uint8_t*>(zip.data()) + data, packed);
    engine::StrongEncryptionSource source(in, packed);
    EXPECT_EQ(source.header().Refusal(), "");
    ASSERT_FALSE(source.TryPassword("pW"));
    ASSERT_TRUE(source.TryPassword("pw"));
    std::string out;
    std::vector<std::uint8_t> buffer(piece);
    while (std::size_t n = source.Read(buffer.data(), piece)) out.append(reinterpret_cast<char*>(buffer.data()), n);
    EXPECT_TRUE(out == ReadFile(C("src/text.txt")));
  }
}

}  // namespace
