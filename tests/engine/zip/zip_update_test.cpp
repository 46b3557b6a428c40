// Adding to archives that already exist: made by Info-ZIP, reached through a
// link, self-extracting, or holding the very files being added.

#include <unistd.h>

#include <gtest/gtest.h>

#include "common/failure.h"
#include "tests/engine/zip/zip_test_support.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ShellQuote;
using testing_support::WriteFile;
using zip_testing::Add;
using zip_testing::Names;

class ZipUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(C("data/a.txt"), "first a\n");
    WriteFile(C("data/b.txt"), "bee\n");
    WriteFile(C("other.txt"), std::string(3000, 'o'));
  }
  fs::path C(const std::string& rest) const { return drives_.Root('C') / rest; }
  // Info-ZIP's zip, run in C:\ so the names are those the engine stores.
  void Zip(const std::string& archive, const std::string& files) {
    auto result = testing_support::Run("zip -q -X " + ShellQuote(archive) + " " + files, drives_.Root('C'));
    ASSERT_EQ(result.exit_code, 0) << result.output;
  }
  std::string Unzip(const std::string& args) {
    return testing_support::Run("unzip " + args).output;
  }
  int UnzipTest(const fs::path& archive) {
    return testing_support::Run("unzip -tq " + ShellQuote(archive.string())).exit_code;
  }
  std::string Entry(const fs::path& archive, const std::string& name) {
    return testing_support::Run("unzip -p " + ShellQuote(archive.string()) + " " + ShellQuote(name)).output;
  }

  testing_support::TempDrives drives_;
};

TEST_F(ZipUpdate, KeepsOtherEntriesAndReplacesAName) {
  Zip("z.zip", "other.txt data/a.txt");
  WriteFile(C("data/a.txt"), "second a, longer than the first\n");
  zip_testing::SetMtime(C("data/a.txt"), 1500000003);

  Add("C:\\z.zip", "C:\\data\\*.*");

  fs::path archive = C("z.zip");
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"other.txt", "data/a.txt", "data/b.txt"}));
  EXPECT_EQ(UnzipTest(archive), 0);
  EXPECT_EQ(Entry(archive, "data/a.txt"), "second a, longer than the first\n");
  EXPECT_EQ(Entry(archive, "other.txt"), std::string(3000, 'o'));
  // The replaced entry's old timestamp field must not survive.
  fs::path out = C("out");
  testing_support::Run("unzip -q -o " + ShellQuote(archive.string()) + " data/a.txt -d " + ShellQuote(out.string()));
  EXPECT_EQ(zip_testing::StatOf(out / "data/a.txt").st_mtime, 1500000003);
  EXPECT_TRUE(zip_testing::Leftovers(drives_.Root('C')).empty());
}

TEST_F(ZipUpdate, TwoAddsBuildOneArchive) {
  Add("C:\\new.zip", "C:\\data\\a.txt");
  Add("C:\\new.zip", "C:\\other.txt");
  Add("C:\\new.zip", "C:\\data\\a.txt");  // the same again replaces, adds nothing
  EXPECT_EQ(Names(C("new.zip")), (std::vector<std::string>{"data/a.txt", "other.txt"}));
  EXPECT_EQ(UnzipTest(C("new.zip")), 0);
}

TEST_F(ZipUpdate, EmptyFileBecomesTheArchive) {
  WriteFile(C("empty.zip"), "");
  Add("C:\\empty.zip", "C:\\other.txt");
  EXPECT_EQ(Names(C("empty.zip")), (std::vector<std::string>{"other.txt"}));
}

TEST_F(ZipUpdate, NeverAddsTheArchiveToItself) {
  Zip("data/self.zip", "other.txt");
  fs::create_symlink(C("data/self.zip"), C("link.zip"));
  for (const char* archive : {"C:\\data\\self.zip", "C:\\link.zip"}) {
    Add(archive, "C:\\data\\*.*");
    EXPECT_EQ(Names(C("data/self.zip")), (std::vector<std::string>{"other.txt", "data/a.txt", "data/b.txt"}))
        << archive;
    try {
      Add(archive, "C:\\data\\self.zip");
      ADD_FAILURE() << archive;
    } catch (const common::Failure& f) {
      EXPECT_EQ(f.number(), common::kNothingToAdd) << f.description();
    }
  }
}

TEST_F(ZipUpdate, WritesThroughALinkAndKeepsIt) {
  fs::create_directories(C("store"));
  Zip("store/real.zip", "other.txt");
  fs::create_symlink("store/real.zip", C("link.zip"));  // relative, as people make them

  Add("C:\\link.zip", "C:\\data\\a.txt");

  EXPECT_TRUE(fs::is_symlink(C("link.zip")));
  EXPECT_EQ(Names(C("store/real.zip")), (std::vector<std::string>{"other.txt", "data/a.txt"}));
  EXPECT_TRUE(zip_testing::Leftovers(C("store")).empty());
  EXPECT_TRUE(zip_testing::Leftovers(drives_.Root('C')).empty());
}

TEST_F(ZipUpdate, KeepsTheArchivesPermissions) {
  Zip("z.zip", "other.txt");
  fs::permissions(C("z.zip"), fs::perms(0604));
  Add("C:\\z.zip", "C:\\data\\a.txt");
  EXPECT_EQ(zip_testing::StatOf(C("z.zip")).st_mode & 07777, 0604u);
}

// A self-extractor: a program with an archive after it. Whether the stub was
// prepended as is or its offsets adjusted (zip -A), an add keeps the stub's
// bytes in front and leaves an archive that Info-ZIP reads without complaint.
TEST_F(ZipUpdate, KeepsASelfExtractorsStub) {
  std::string stub = "MZ" + zip_testing::Bytes(4094, 7);
  WriteFile(C("stub.bin"), stub);
  Zip("plain.zip", "other.txt");
  const char* makers[] = {"cat stub.bin plain.zip > sfx.exe", "cat stub.bin plain.zip > sfx.exe && zip -qA sfx.exe"};
  for (const char* maker : makers) {
    auto made = testing_support::Run(maker, drives_.Root('C'));
    ASSERT_EQ(made.exit_code, 0) << made.output;

    Add("C:\\sfx.exe", "C:\\data\\*.*");

    fs::path sfx = C("sfx.exe");
    EXPECT_EQ(ReadFile(sfx).substr(0, stub.size()), stub) << maker;
    auto test = testing_support::Run("unzip -t " + ShellQuote(sfx.string()));
    EXPECT_EQ(test.exit_code, 0) << maker << "\n" << test.output;
    EXPECT_EQ(test.output.find("extra bytes"), std::string::npos) << maker << "\n" << test.output;
    EXPECT_EQ(Names(sfx), (std::vector<std::string>{"other.txt", "data/a.txt", "data/b.txt"})) << maker;
    EXPECT_EQ(Entry(sfx, "other.txt"), std::string(3000, 'o')) << maker;
  }
}

// The entries kept are read back in large pieces: an archive of several such
// pieces, behind a stub whose offsets were never adjusted, keeps every byte.
TEST_F(ZipUpdate, KeepsEveryEntryOfAnArchiveLargerThanOneRead) {
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    std::string name = "big/f" + std::to_string(i) + ".bin";
    std::string bytes = zip_testing::Bytes(static_cast<size_t>(i) * 97001 % 400000 + 1, static_cast<unsigned>(i));
    if (i % 2) bytes += std::string(bytes.size(), 'x');  // some compress, some do not
    WriteFile(C(name), bytes);
    names.push_back(name);
  }
  auto made = testing_support::Run("zip -qr plain.zip big && head -c 5000 /dev/urandom > sfx.exe && cat plain.zip >> sfx.exe",
                                    drives_.Root('C'));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  ASSERT_GT(fs::file_size(C("sfx.exe")), 3u << 20);

  Add("C:\\sfx.exe", "C:\\other.txt");

  EXPECT_EQ(UnzipTest(C("sfx.exe")), 0);
  for (const auto& name : names) EXPECT_TRUE(Entry(C("sfx.exe"), name) == ReadFile(C(name))) << name;
  EXPECT_EQ(Entry(C("sfx.exe"), "other.txt"), std::string(3000, 'o'));
}

}  // namespace
