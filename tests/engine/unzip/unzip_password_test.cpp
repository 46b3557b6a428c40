// Encrypted entries: the password set, or asked through the prompt, once per
// archive; a missing, cancelled or wrong one fails with its own number and
// leaves nothing behind.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "common/failure.h"
#include "common/path_text.h"
#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using unzip_testing::Shell;

class UnzipPasswordTest : public ::testing::Test {
 protected:
  UnzipPasswordTest() {
    fs::create_directories(C("src"));
    for (int i = 0; i < 40; ++i) {
      testing_support::WriteFile(C("src/f" + std::to_string(i) + ".txt"), "file " + std::to_string(i) + "\n");
    }
    testing_support::WriteFile(C("src/large.bin"), std::string(3 << 20, 'L'));
    Shell("7zz a -tzip -pPASS -mem=AES256 aes.zip src >/dev/null && "
          "7zz a -tzip -pPASS -mem=ZipCrypto zipcrypto.zip src >/dev/null",
          C());
    // PKWARE's strong encryption (AES-256), which 7-Zip reads but does not write.
    std::string files;
    for (int i = 0; i < 40; ++i) files += " src/f" + std::to_string(i) + ".txt";
    Shell(std::string("python3 ") + testing_support::ScriptsDir() + "/strong_encrypted.py strong.zip PASS 256" + files +
              " src/large.bin",
          C());
  }

  fs::path C(const std::string& rest = "") const { return drives_.Root('C') / rest; }

  testing_support::TempDrives drives_;
};

TEST_F(UnzipPasswordTest, MissingCancelledAndWrongPasswordsWriteNothing) {
  enum class Prompt { kNone, kCancels, kAnswersWrong, kAnswersRight };
  const struct {
    const char* given;
    Prompt prompt;
    int number;
    const char* says;
  } cases[] = {
      {"", Prompt::kNone, common::kPasswordNeeded, "needs a password"},
      {"", Prompt::kCancels, common::kPasswordNeeded, "needs a password"},
      {"nope", Prompt::kNone, common::kWrongPassword, "is wrong"},
      {"", Prompt::kAnswersWrong, common::kWrongPassword, "is wrong"},
      {"nope", Prompt::kAnswersRight, 0, ""},
      {"PASS", Prompt::kAnswersWrong, 0, ""},  // the prompt is not asked
  };
  for (const char* archive : {"aes.zip", "zipcrypto.zip", "strong.zip"}) {
    for (const char* spec : {"src\\f7.txt", "src\\large.bin"}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(archive) + " " + spec + " given '" + c.given + "' prompt " +
                     std::to_string(static_cast<int>(c.prompt)));
        fs::remove_all(C("out"));
        fs::create_directories(C("out"));
        engine::UnzipControl control;
        control.setPassword(c.given);
        std::vector<std::string> asked;
        if (c.prompt != Prompt::kNone) {
          control.setPasswordPrompt([&](const std::string& entry) -> std::optional<engine::Secret> {
            asked.push_back(entry);
            if (c.prompt == Prompt::kCancels) return std::nullopt;
            return engine::Secret(c.prompt == Prompt::kAnswersRight ? "PASS" : "wrong");
          });
        }
        control.setArchivePath(std::string("C:\\") + archive);
        control.setRequest(engine::kUnzipCount);
        control.setEntrySpec(std::string("\"") + spec + "\"");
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
        EXPECT_EQ(number, c.number) << description;
        EXPECT_NE(description.find(c.says), std::string::npos) << description;
        const std::string stored = std::string(spec).replace(3, 1, "/");
        if (number == 0) {
          EXPECT_TRUE(ReadFile(C("out/" + stored)) == ReadFile(C(stored)));
        } else {
          EXPECT_NE(description.find(stored), std::string::npos) << description;
          EXPECT_TRUE(testing_support::Leftovers(C("out")).empty());
          EXPECT_FALSE(fs::exists(C("out/" + stored)));
        }
        const bool asks = c.prompt != Prompt::kNone && std::string(c.given) != "PASS";
        EXPECT_EQ(asked, asks ? std::vector<std::string>{stored} : std::vector<std::string>{});
      }
    }
  }
}

// A password that opened one entry opens the rest: the prompt is asked once
// per archive, whichever the method, and again for the next archive.
TEST_F(UnzipPasswordTest, AskedOncePerArchive) {
  engine::UnzipControl control;
  std::vector<std::string> asked;
  control.setPasswordPrompt([&](const std::string& entry) -> std::optional<engine::Secret> {
    asked.push_back(entry);
    return engine::Secret("PASS");
  });
  for (const char* archive : {"aes.zip", "zipcrypto.zip", "strong.zip"}) {
    SCOPED_TRACE(archive);
    asked.clear();
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    ASSERT_NO_THROW(testing_support::ExtractEach(control, std::string("C:\\") + archive, "C:\\out"));
    EXPECT_EQ(asked.size(), 1u);
    for (int i = 0; i < 40; ++i) {
      const std::string name = "src/f" + std::to_string(i) + ".txt";
      EXPECT_EQ(ReadFile(C("out/" + name)), ReadFile(C(name))) << name;
    }
    EXPECT_TRUE(ReadFile(C("out/src/large.bin")) == ReadFile(C("src/large.bin")));
  }
}

// A file that stays (overwrite off, something there already) is not decoded,
// so it neither asks for a password nor fails for want of one.
TEST_F(UnzipPasswordTest, FilesThatStayAreNotDecoded) {
  for (const char* archive : {"aes.zip", "zipcrypto.zip", "strong.zip"}) {
    for (const char* stored : {"src/f7.txt", "src/large.bin"}) {
      SCOPED_TRACE(std::string(archive) + " " + stored);
      fs::remove_all(C("out"));
      testing_support::WriteFile(C("out/" + std::string(stored)), "mine");
      for (bool prompt : {false, true}) {
        engine::UnzipControl control;
        std::vector<std::string> asked;
        if (prompt) {
          control.setPasswordPrompt([&](const std::string& entry) -> std::optional<engine::Secret> {
            asked.push_back(entry);
            return std::nullopt;
          });
        }
        control.setArchivePath(std::string("C:\\") + archive);
        control.setRequest(engine::kUnzipCount);
        control.setEntrySpec(common::Quoted(common::ToBackslashes(stored)));
        control.setOverwrite(false);
        control.setTargetDir("\"C:\\out\"");
        EXPECT_NO_THROW(control.setRequest(engine::kUnzipExtract));
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(ReadFile(C("out/" + std::string(stored))), "mine");
      }
    }
  }
}

}  // namespace

