// What one add stores: which files an item names, under which names, and that
// Info-ZIP gets the same bytes, times and permissions back.

#include <gtest/gtest.h>

#include <algorithm>

#include "common/drive_map.h"
#include "common/failure.h"
#include "engine/zip_control.h"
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

// Builds a tree on drive C: before each test. data holds five plain files, a dot file and a
// subdirectory; root.txt sits at the drive root; out receives the archives.
class ZipAdd : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(C("data/a.txt"), std::string(5000, 'a').append("compressible\n"));
    WriteFile(C("data/B.TXT"), "bee\n");
    WriteFile(C("data/c.log"), zip_testing::Bytes(100000, 1));  // deflate would grow it
    WriteFile(C("data/noext"), "");
    WriteFile(C("data/\xC3\xBCn\xC3\xAF.txt"), std::string(300, 'u'));
    WriteFile(C("data/.hidden"), "dot file\n");
    WriteFile(C("data/sub/deep.txt"), "not entered\n");
    WriteFile(C("root.txt"), "in the root\n");
    fs::create_directories(C("out"));
    // These permission bits are checked later: Info-ZIP must restore them, and the Python listing
    // must show them as 0o100640 and 0o100755.
    fs::permissions(C("data/a.txt"), fs::perms(0640));
    fs::permissions(C("data/c.log"), fs::perms(0755));
    zip_testing::SetMtime(C("data/a.txt"), 1600000001);  // odd second: DOS time alone would lose it
    zip_testing::SetMtime(C("data/c.log"), 1200000000);
  }
  // Maps a path on drive C: to where it lies on this machine.
  fs::path C(const std::string& rest) const { return drives_.Root('C') / rest; }

  testing_support::TempDrives drives_;
};

TEST_F(ZipAdd, ItemsNameTheseFiles) {
  const std::string kUnicode = "data/\xC3\xBCn\xC3\xAF.txt";
  const struct {
    const char* item;
    std::vector<std::string> names;  // empty: the add fails with kNothingToAdd
  } cases[] = {
      {"C:\\data\\a.txt", {"data/a.txt"}},
      {"C:\\root.txt", {"root.txt"}},
      {"data\\a.txt", {"data/a.txt"}},  // relative to C:'s current directory
      {"C:\\data", {"data/a.txt", "data/B.TXT", "data/c.log", "data/noext", kUnicode}},
      {"C:\\data\\", {"data/a.txt", "data/B.TXT", "data/c.log", "data/noext", kUnicode}},
      {"C:\\data\\*.*", {"data/a.txt", "data/B.TXT", "data/c.log", "data/noext", kUnicode}},
      {"C:\\data\\*.TxT", {"data/a.txt", "data/B.TXT", kUnicode}},
      {"C:\\data\\?.txt", {"data/a.txt", "data/B.TXT"}},
      {"C:\\data\\noext.*", {"data/noext"}},
      {"C:\\data\\.hidden", {"data/.hidden"}},  // named outright, so taken
      {"C:\\data\\.h*", {"data/.hidden"}},      // the pattern asks for dot files
      {"C:\\data\\sub", {"data/sub/deep.txt"}},
      {"C:\\*.*", {"root.txt"}},
      {"C:\\data\\*.zzz", {}},
      {"C:\\data\\missing.txt", {}},
      {"C:\\nodir\\*.*", {}},
      {"C:\\nodir", {}},
      {"C:\\d*\\a.txt", {}},  // wildcards only in the last part
      {"", {}},
  };
  // Each case writes its own archive (t0.zip, t1.zip ...), so no case adds to an archive made by
  // an earlier one.
  int n = 0;
  for (const auto& c : cases) {
    std::string archive = "C:\\out\\t" + std::to_string(n++) + ".zip";
    // A case with no names must throw kNothingToAdd and must leave no archive file behind.
    if (c.names.empty()) {
      try {
        Add(archive, c.item);
        ADD_FAILURE() << c.item << ": no failure";
      } catch (const common::Failure& f) {
        EXPECT_EQ(f.number(), common::kNothingToAdd) << c.item << ": " << f.description();
        EXPECT_FALSE(fs::exists(drives_.Native(archive))) << c.item;
      }
      continue;
    }
    ASSERT_NO_THROW(Add(archive, c.item)) << c.item;
    EXPECT_EQ(Names(drives_.Native(archive)), c.names) << c.item;
    EXPECT_TRUE(zip_testing::Leftovers(C("out")).empty());
  }
}

// On the machine's map C: is the home directory and Z: the root: a name is
// stored relative to the root of the drive it was named on.
TEST_F(ZipAdd, NamesAreRelativeToTheDriveRootOnTheMachineMap) {
  // The drive map maps C: to the canonical home directory and uses home/data as the current
  // directory. This makes "B.TXT" resolve to data/B.TXT.
  const fs::path home = fs::canonical(drives_.Root('C'));
  common::DriveMap::Install(common::DriveMap::ForMachine(home, {}, home / "data"));
  std::string home_in_z = home.relative_path().string();  // "tmp/tarvo-test-.../C"
  // If home is /tmp/x/C, this becomes "Z:\tmp\x\C", so the last case names root.txt through Z: and
  // expects the name "tmp/x/C/root.txt".
  std::string z_home = "Z:\\" + home_in_z;
  std::replace(z_home.begin(), z_home.end(), '/', '\\');
  const struct { std::string item; std::string name; } cases[] = {
      {"C:\\data\\a.txt", "data/a.txt"},
      {"C:\\root.txt", "root.txt"},
      {"B.TXT", "data/B.TXT"},  // relative to the current directory, C:\data
      {z_home + "\\root.txt", home_in_z + "/root.txt"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string archive = "C:\\out\\m" + std::to_string(n++) + ".zip";
    ASSERT_NO_THROW(Add(archive, c.item)) << c.item;
    EXPECT_EQ(Names(drives_.Native(archive)), std::vector<std::string>{c.name}) << c.item;
  }
}

// "*.*" leaves out .hidden, so the loop covers the five files it stores. unzip -t must pass first.
// Then the extracted copies must match the sources in content, modification time and the
// permission bits masked by 07777.
TEST_F(ZipAdd, InfoZipGetsBytesTimesAndModesBack) {
  Add("C:\\out\\all.zip", "C:\\data\\*.*");
  fs::path archive = drives_.Native("C:\\out\\all.zip");
  auto test = testing_support::Run("unzip -tq " + ShellQuote(archive.string()));
  EXPECT_EQ(test.exit_code, 0) << test.output;

  // The unpack directory sits beside C:'s root, outside the tree being compared.
  fs::path unpacked = drives_.Root('C').parent_path() / "unpacked";
  auto extract = testing_support::Run("unzip -q -o " + ShellQuote(archive.string()) + " -d " + ShellQuote(unpacked.string()));
  ASSERT_EQ(extract.exit_code, 0) << extract.output;
  for (const char* name : {"data/a.txt", "data/B.TXT", "data/c.log", "data/noext", "data/\xC3\xBCn\xC3\xAF.txt"}) {
    struct stat source = zip_testing::StatOf(C(name));
    struct stat copy = zip_testing::StatOf(unpacked / name);
    EXPECT_EQ(ReadFile(unpacked / name), ReadFile(C(name))) << name;
    EXPECT_EQ(copy.st_mtime, source.st_mtime) << name;
    EXPECT_EQ(copy.st_mode & 07777, source.st_mode & 07777) << name;
  }
}

TEST_F(ZipAdd, StoresDeflatesAndFlagsAsExpected) {
  Add("C:\\out\\all.zip", "C:\\data\\*.*");
  // Each entry prints its compress type (0 stored, 8 deflated), the UTF-8 name flag 0x800, its
  // creating system (3 is Unix) and the mode held in the top 16 bits of external_attr.
  auto result = testing_support::RunPython(
      "import sys, zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "    print(i.filename, i.compress_type, i.flag_bits & 0x800, i.create_system, oct(i.external_attr >> 16))\n",
      ShellQuote(drives_.Native("C:\\out\\all.zip").string()));
  ASSERT_EQ(result.exit_code, 0) << result.output;
  // "8 0 3 0o100640" means a.txt was deflated, has no UTF-8 flag, was made on Unix and is a
  // regular file with mode 0640.
  EXPECT_NE(result.output.find("data/a.txt 8 0 3 0o100640"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("data/B.TXT 0 0 3"), std::string::npos) << result.output;  // deflate would be larger
  // Only the non-ASCII name sets flag 0x800, which prints as 2048.
  EXPECT_NE(result.output.find("data/\xC3\xBCn\xC3\xAF.txt 8 2048 3"), std::string::npos) << result.output;
  // Random bytes: deflate would grow them.
  EXPECT_NE(result.output.find("data/c.log 0 0 3 0o100755"), std::string::npos) << result.output;
}

// Request numbers 0, 1, 2, 8 and 5 must each throw kBadRequest, and none of them may create the
// archive. The quoted paths also check that quotes around the archive and item are accepted.
TEST_F(ZipAdd, UnknownRequestIsRefused) {
  engine::ZipControl control;
  control.setArchivePath("\"C:\\out\\t.zip\"");
  control.setItemSpec("\"C:\\data\\a.txt\"");
  for (int request : {0, 1, 2, 8, 5}) {
    try {
      control.setRequest(request);
      ADD_FAILURE() << request;
    } catch (const common::Failure& f) {
      EXPECT_EQ(f.number(), common::kBadRequest);
    }
  }
  EXPECT_FALSE(fs::exists(C("out/t.zip")));
}

}  // namespace
