#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "common/failure.h"
#include "common/path_text.h"
#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using common::Quoted;
using engine::UnzipControl;
using testing_support::ReadFile;
using testing_support::TempDrives;
using testing_support::WriteFile;
using unzip_testing::Python;
using unzip_testing::RawZip;
using unzip_testing::Shell;

// Every path below `dir` with the file's contents ("/" for a directory),
// links included as links.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(item.path(), dir).string();
    if (item.is_symlink()) {
      tree[rel] = "-> " + fs::read_symlink(item.path()).string();
    } else {
      tree[rel] = item.is_directory() ? "/" : ReadFile(item.path());
    }
  }
  return tree;
}

class UnzipExtractTest : public ::testing::Test {
 protected:
  UnzipExtractTest() {
    WriteFile(root_ / "src" / "a.txt", "hello\n");
    WriteFile(root_ / "src" / "sub" / "b.bin", std::string(70000, '\x01') + "tail");
    WriteFile(root_ / "src" / "sub" / "deep" / "c.txt", "c");
    WriteFile(root_ / "src" / "empty.txt", "");
    WriteFile(root_ / "stub.bin", std::string(777, 'S'));
    fs::create_directory(root_ / "out");
  }

  // Counts and walks the archive on `control`, extracting each entry by its
  // quoted name in Windows form, the way the extraction run does.
  void ExtractAll(UnzipControl& control, const std::string& archive, const std::string& target = "C:\\out",
                  bool drop_paths = false) {
    ASSERT_NO_THROW(testing_support::ExtractEach(control, archive, target, drop_paths)) << archive;
  }

  // The failure number of extracting `spec` from `archive` into C:\out.
  int ExtractFailure(const std::string& archive, const std::string& spec, bool overwrite = true,
                     std::string* description = nullptr) {
    return testing_support::ExtractFailure(archive, spec, "C:\\out", overwrite, description);
  }

  TempDrives drives_;
  fs::path root_ = drives_.Root('C');
  fs::path out_ = root_ / "out";
};

TEST_F(UnzipExtractTest, ExtractsEveryKindOfArchiveAsItWasMade) {
  const struct {
    const char* archive;
    const char* make;
  } cases[] = {
      {"plain.zip", "zip -qr plain.zip src"},
      {"stored.zip", "zip -qr0 stored.zip src"},
      {"zip64.zip", "zip -qr -fz zip64.zip src"},
      {"python.zip",
       "python3 -c 'import zipfile, os\nwith zipfile.ZipFile(\"python.zip\", \"w\", zipfile.ZIP_DEFLATED) as z:\n"
       "  for d, _, fs in os.walk(\"src\"):\n    for f in fs: z.write(os.path.join(d, f))'"},
      {"python64.zip",
       "python3 -c 'import zipfile, os\nwith zipfile.ZipFile(\"python64.zip\", \"w\", zipfile.ZIP_DEFLATED) as z:\n"
       "  for d, _, fs in os.walk(\"src\"):\n    for f in fs:\n"
       "      with z.open(os.path.join(d, f), \"w\", force_zip64=True) as w: w.write(open(os.path.join(d, f), \"rb\").read())'"},
      {"prepended.exe", "zip -qr inner.zip src && cat stub.bin inner.zip > prepended.exe"},
      {"adjusted.exe", "zip -qr inner2.zip src && cat stub.bin inner2.zip > adjusted.exe && zip -qA adjusted.exe"},
  };
  std::map<std::string, std::string> expected = Tree(root_ / "src");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    Shell(c.make, root_);
    fs::remove_all(out_);
    fs::create_directory(out_);
    UnzipControl control;
    ExtractAll(control, std::string("C:\\") + c.archive);
    EXPECT_EQ(Tree(out_ / "src"), expected);  // no partial files either
    EXPECT_EQ(Tree(out_).size(), expected.size() + 1);
  }
}

TEST_F(UnzipExtractTest, KeepsDatesAndPermissionBitsOnly) {
  Shell("touch -d '2020-02-03 04:05:06' src/a.txt && chmod 4750 src/a.txt && chmod 0604 src/empty.txt && "
        "chmod 0777 src/sub/deep/c.txt && chmod 2777 src/sub/b.bin && "
        "printf 'piped' | zip -q fifo.zip - && zip -qr plain.zip src",
        root_);
  UnzipControl control;
  ExtractAll(control, "C:\\plain.zip");
  struct stat source, info;
  ASSERT_EQ(stat((root_ / "src" / "a.txt").c_str(), &source), 0);
  ASSERT_EQ(stat((out_ / "src" / "a.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);  // never setuid
  EXPECT_EQ(info.st_mtime, source.st_mtime);
  ASSERT_EQ(stat((out_ / "src" / "empty.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  // Stored as writable by everyone, they come out as the umask allows.
  const mode_t mask = umask(022);
  umask(mask);
  for (const char* name : {"src/sub/deep/c.txt", "src/sub/b.bin"}) {
    ASSERT_EQ(stat((out_ / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0777u & ~mask) << name;
  }

  // Info-ZIP stores its standard input as a FIFO; it comes out as a plain file.
  ExtractAll(control, "C:\\fifo.zip");
  ASSERT_EQ(lstat((out_ / "-").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(ReadFile(out_ / "-"), "piped");
}

TEST_F(UnzipExtractTest, DropPathsWritesLastNamesOnly) {
  Shell("zip -qr plain.zip src", root_);
  UnzipControl control;
  ExtractAll(control, "C:\\plain.zip", "C:\\out\\", true);
  std::map<std::string, std::string> expected = {
      {"a.txt", "hello\n"}, {"b.bin", ReadFile(root_ / "src" / "sub" / "b.bin")}, {"c.txt", "c"}, {"empty.txt", ""}};
  EXPECT_EQ(Tree(out_), expected);
}

TEST_F(UnzipExtractTest, BareDriveMeansItsRoot) {
  Shell("zip -qr plain.zip src/a.txt && mv src src.orig", root_);
  UnzipControl control;
  ExtractAll(control, "C:\\plain.zip", "C:");
  EXPECT_EQ(ReadFile(root_ / "src" / "a.txt"), "hello\n");
}

TEST_F(UnzipExtractTest, OverwriteDecidesAboutExistingFiles) {
  Shell("zip -qr plain.zip src/a.txt", root_);
  WriteFile(out_ / "src" / "a.txt", "mine");
  EXPECT_EQ(ExtractFailure("C:\\plain.zip", "src\\a.txt", /*overwrite=*/false), 0);
  EXPECT_EQ(ReadFile(out_ / "src" / "a.txt"), "mine");
  EXPECT_EQ(ExtractFailure("C:\\plain.zip", "src\\a.txt", /*overwrite=*/true), 0);
  EXPECT_EQ(ReadFile(out_ / "src" / "a.txt"), "hello\n");
}

TEST_F(UnzipExtractTest, ExactNamesWinOverWildcards) {
  Python("with zipfile.ZipFile('w.zip', 'w') as z:\n"
         "  z.writestr('star*.txt', 'literal')\n"
         "  z.writestr('starfish.txt', 'fish')\n"
         "  z.writestr('dir/Deep.TXT', 'deep')\n"
         "  z.writestr('note.md', 'md')\n",
         root_);
  EXPECT_EQ(ExtractFailure("C:\\w.zip", "star*.txt"), 0);
  EXPECT_EQ(Tree(out_), (std::map<std::string, std::string>{{"star*.txt", "literal"}}));

  EXPECT_EQ(ExtractFailure("C:\\w.zip", "*.txt"), 0);  // "*" crosses "\", case does not matter
  EXPECT_EQ(Tree(out_), (std::map<std::string, std::string>{
                            {"star*.txt", "literal"}, {"starfish.txt", "fish"}, {"dir", "/"}, {"dir/Deep.TXT", "deep"}}));

  std::string description;
  EXPECT_EQ(ExtractFailure("C:\\w.zip", "dir\\missing.txt", true, &description), common::kNoSuchEntry);
  EXPECT_NE(description.find("dir\\missing.txt"), std::string::npos) << description;
  EXPECT_EQ(ExtractFailure("C:\\w.zip", "q?.zz"), common::kNoSuchEntry);
}

TEST_F(UnzipExtractTest, ANameFindsEveryEntryOfThatNameWhicheverSlashItWasStoredWith) {
  // Made on DOS, where "\\" separates parts.
  RawZip("sequential('dup.zip', [(b'same.txt', b'first', {}), (b'other.txt', b'other', {}),"
         " (b'same.txt', b'second', {}), (b'in\\\\side.txt', b'back', {'made_by': 0x0014}),"
         " (b'in/zz.txt', b'zz', {})])\n",
         root_);
  EXPECT_EQ(ExtractFailure("C:\\dup.zip", "same.txt"), 0);
  // Both, in archive order; the second does not replace the first.
  EXPECT_EQ(Tree(out_), (std::map<std::string, std::string>{{"same.txt", "first"}, {"same (2).txt", "second"}}));
  EXPECT_EQ(ExtractFailure("C:\\dup.zip", "in\\side.txt"), 0);
  EXPECT_EQ(ReadFile(out_ / "in" / "side.txt"), "back");
  EXPECT_EQ(ExtractFailure("C:\\dup.zip", "in\\zz.txt"), 0);
  EXPECT_EQ(ExtractFailure("C:\\dup.zip", "in"), common::kNoSuchEntry);
}

// Bytes this process has handed to write calls so far (/proc/self/io's wchar).
std::uint64_t BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::uint64_t value = 0;
  while (io >> field >> value) {
    if (field == "wchar:") return value;
  }
  ADD_FAILURE() << "no wchar in /proc/self/io";
  return 0;
}

TEST_F(UnzipExtractTest, TheWalkWritesEachEntryOfARepeatedNameOnce) {
  // 300 entries named alike, 1,000 bytes each. At each step the walk names
  // the entry it stands on: that one is written, not all 300 again.
  constexpr int kCopies = 300;
  RawZip("sequential('dup.zip', [(b'd/same.txt', (b'%04d' % i) * 250, {}) for i in range(" +
             std::to_string(kCopies) + ")] + [(b'd\\\\same.txt', b'back' * 250, {}), (b'last.txt', b'x', {})])\n",
         root_);
  std::uint64_t before = BytesWritten();
  UnzipControl control;
  ExtractAll(control, "C:\\dup.zip");
  std::uint64_t written = BytesWritten() - before;
  // No entry of the walk replaces another's file: each takes the next
  // number, in archive order. In an archive made on Unix, "\\" is part of the name.
  std::string back;
  for (int i = 0; i < 250; ++i) back += "back";
  std::map<std::string, std::string> expected{{"d", "/"}, {"d\\same.txt", back}, {"last.txt", "x"}};
  for (int i = 0; i < kCopies; ++i) {
    char copy[8];
    std::snprintf(copy, sizeof copy, "%04d", i);
    std::string text;
    for (int k = 0; k < 250; ++k) text += copy;
    expected[i == 0 ? std::string("d/same.txt") : "d/same (" + std::to_string(i + 1) + ").txt"] = text;
  }
  EXPECT_EQ(Tree(out_), expected);
  EXPECT_LT(written, 3u * (kCopies + 1) * 1000) << "each entry once is " << (kCopies + 1) * 1000 << " bytes";
}

// Parts that would lead out of the destination are dropped, as other tools
// drop them, and the entry is written inside; nothing ever lands outside. A
// file's name of which nothing is left takes the archive's name.
TEST_F(UnzipExtractTest, NamesThatWouldLeaveAreWrittenInside) {
  const struct {
    const char* name;  // in python's bytes notation
    const char* inside;  // where it lands below C:\out; "" for nowhere
  } cases[] = {
      {"../evil.txt", "evil.txt"}, {"..\\\\evil.txt", "evil.txt"}, {"a/../../evil.txt", "a/evil.txt"},
      {"a\\\\..\\\\..\\\\evil.txt", "a/evil.txt"}, {"/abs.txt", "abs.txt"}, {"\\\\abs.txt", "abs.txt"},
      {"C:\\\\evil.txt", "evil.txt"}, {"C:evil.txt", "evil.txt"},
      {"\\\\\\\\server\\\\share\\\\evil.txt", "server/share/evil.txt"},
      {"../../utes_test/New folder/somefile.txt", "utes_test/New folder/somefile.txt"},
      {".", "bad10"}, {"..", "bad11"}, {"./", "bad12"}, {"a/..", "a"},
  };
  std::string script;
  for (size_t i = 0; i < std::size(cases); ++i) {
    script += "sequential('bad" + std::to_string(i) + ".zip', [(b'" + cases[i].name + "', b'evil', {})])\n";
  }
  RawZip(script, root_);
  const auto outside_before = Tree(root_);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    fs::remove_all(out_);
    fs::create_directory(out_);
    std::string archive = "C:\\bad" + std::to_string(i) + ".zip";
    UnzipControl control;
    control.setArchivePath(archive);
    control.setRequest(engine::kUnzipCount);
    ASSERT_EQ(control.resultCode(), 0);
    control.setRequest(engine::kUnzipNext);
    EXPECT_EQ(ExtractFailure(archive, common::ToBackslashes(control.entryName())), 0);
    std::map<std::string, std::string> expected;
    if (*cases[i].inside) {
      expected[cases[i].inside] = "evil";
      for (fs::path up = fs::path(cases[i].inside).parent_path(); !up.empty(); up = up.parent_path()) {
        expected[up.string()] = "/";
      }
    }
    EXPECT_EQ(Tree(out_), expected);
  }
  fs::remove_all(out_);
  fs::create_directory(out_);
  EXPECT_EQ(Tree(root_), outside_before);
  EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
  EXPECT_FALSE(fs::exists(root_ / "abs.txt"));
}

TEST_F(UnzipExtractTest, NeverFollowsSymbolicLinks) {
  fs::create_directory(root_ / "elsewhere");
  WriteFile(root_ / "elsewhere" / "x.txt", "precious");
  fs::create_directory_symlink(root_ / "elsewhere", out_ / "link");
  fs::create_symlink(root_ / "elsewhere" / "x.txt", out_ / "file-link");
  Python("with zipfile.ZipFile('l.zip', 'w') as z:\n"
         "  z.writestr('link/x.txt', 'through the link')\n"
         "  z.writestr('link/new/y.txt', 'through the link')\n"
         "  z.writestr('file-link', 'replaces the link')\n",
         root_);
  std::string description;
  EXPECT_EQ(ExtractFailure("C:\\l.zip", "link\\x.txt", true, &description), common::kUnsafeEntryName);
  EXPECT_NE(description.find("symbolic link"), std::string::npos) << description;
  EXPECT_EQ(ExtractFailure("C:\\l.zip", "link\\new\\y.txt"), common::kUnsafeEntryName);

  EXPECT_EQ(ExtractFailure("C:\\l.zip", "file-link", /*overwrite=*/false), 0);
  EXPECT_TRUE(fs::is_symlink(out_ / "file-link"));
  EXPECT_EQ(ExtractFailure("C:\\l.zip", "file-link", /*overwrite=*/true), 0);
  EXPECT_FALSE(fs::is_symlink(out_ / "file-link"));
  EXPECT_EQ(ReadFile(out_ / "file-link"), "replaces the link");
  EXPECT_EQ(Tree(root_ / "elsewhere"), (std::map<std::string, std::string>{{"x.txt", "precious"}}));

  // A link stored in the archive comes out as a file holding the link's text.
  Shell("ln -s ../../etc/passwd src/up && zip -qry links.zip src/up", root_);
  EXPECT_EQ(ExtractFailure("C:\\links.zip", "src\\up"), 0);
  EXPECT_FALSE(fs::is_symlink(out_ / "src" / "up"));
  EXPECT_EQ(ReadFile(out_ / "src" / "up"), "../../etc/passwd");
}

TEST_F(UnzipExtractTest, BadDataLeavesNoFileAndKeepsTheGoodOne) {
  Shell("zip -qr0 c.zip src/a.txt src/sub/b.bin", root_);
  // Flip one byte inside b.bin's stored data.
  std::string bytes = ReadFile(root_ / "c.zip");
  size_t at = bytes.find(std::string(100, '\x01'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 50] = '\x02';
  WriteFile(root_ / "c.zip", bytes);
  WriteFile(out_ / "src" / "sub" / "b.bin", "good old copy");

  EXPECT_EQ(ExtractFailure("C:\\c.zip", "src\\a.txt"), 0);
  std::string description;
  EXPECT_EQ(ExtractFailure("C:\\c.zip", "src\\sub\\b.bin", true, &description), common::kBadEntryData);
  EXPECT_NE(description.find("CRC"), std::string::npos) << description;
  EXPECT_EQ(Tree(out_), (std::map<std::string, std::string>{{"src", "/"},
                                                             {"src/a.txt", "hello\n"},
                                                             {"src/sub", "/"},
                                                             {"src/sub/b.bin", "good old copy"}}));

  // Sizes that disagree with the data: never more written than declared.
  RawZip("body = local(b'long', b'0123456789', usize=4) + local(b'short', b'0123', usize=9)\n"
         "cd = central(b'long', 0, b'0123456789', usize=4) + central(b'short', 44, b'0123', usize=9)\n"
         "open('sizes.zip', 'wb').write(body + cd + end(2, len(cd), len(body)))\n",
         root_);
  EXPECT_EQ(ExtractFailure("C:\\sizes.zip", "long", true, &description), common::kBadEntryData);
  EXPECT_NE(description.find("more data"), std::string::npos) << description;
  EXPECT_EQ(ExtractFailure("C:\\sizes.zip", "short"), common::kBadEntryData);
  EXPECT_FALSE(fs::exists(out_ / "long"));
  EXPECT_FALSE(fs::exists(out_ / "short"));
  EXPECT_EQ(Tree(out_).size(), 4u);
}

TEST_F(UnzipExtractTest, RefusesWhatItCannotRead) {
  Shell("zip -q -P secret enc.zip src/a.txt", root_);
  RawZip(
      "sequential('wavpack.zip', [(b'sound.wav', b'xx', {'method': 97})])\n"
      // Claims a plain size no disk has room for.
      "big = struct.pack('<HHQ', 1, 8, 1 << 60)\n"
      "sequential('huge.zip', [(b'huge.bin', b'x', {'usize': 0xFFFFFFFF, 'extra': big})])\n"
      // The local header's extra length pushes the data into the next entry.
      "body = local(b'a', b'A' * 10) + local(b'b', b'B' * 10)\n"
      "body = body[:28] + struct.pack('<H', 20) + body[30:]\n"
      "cd = central(b'a', 0, b'A' * 10) + central(b'b', 41, b'B' * 10)\n"
      "open('shifted.zip', 'wb').write(body + cd + end(2, len(cd), len(body)))\n",
      root_);
  const struct {
    const char* archive;
    const char* spec;
    int number;
    const char* says;
  } cases[] = {
      {"C:\\enc.zip", "src\\a.txt", common::kPasswordNeeded, "needs a password"},
      {"C:\\wavpack.zip", "sound.wav", common::kUnsupportedMethod, "method 97"},
      {"C:\\huge.zip", "huge.bin", common::kNotEnoughSpace, "not enough free space"},
      {"C:\\shifted.zip", "a", common::kDamagedArchive, "overlaps"},
      {"C:\\missing.zip", "a", common::kNotAnArchive, "missing.zip"},
  };
  for (const auto& c : cases) {
    std::string description;
    EXPECT_EQ(ExtractFailure(c.archive, c.spec, true, &description), c.number) << c.archive;
    EXPECT_NE(description.find(c.says), std::string::npos) << description;
  }
  EXPECT_TRUE(fs::is_empty(out_));

  // A destination that does not exist.
  Shell("zip -q ok.zip src/a.txt", root_);
  UnzipControl control;
  control.setArchivePath("C:\\ok.zip");
  control.setRequest(engine::kUnzipCount);
  control.setEntrySpec(Quoted("src\\a.txt"));
  control.setTargetDir(Quoted("C:\\nowhere"));
  try {
    control.setRequest(engine::kUnzipExtract);
    ADD_FAILURE() << "extracted into a missing directory";
  } catch (const common::Failure& failure) {
    EXPECT_EQ(failure.number(), common::kPathNotFound);
  }
}

}  // namespace
