// Adding to archives that already exist: made by Info-ZIP, reached through a
// link, self-extracting, or holding the very files being added.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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

// Some writers repeat an entry's central record. The add drops each repeat
// as one and copies every other record with its own entry, whether it adds
// a name or replaces a repeated one; Info-ZIP and 7-Zip then test the archive clean.
constexpr char kRepeatRecords[] = R"PY(
import struct, sys
path, picks = sys.argv[1], [int(k) for k in sys.argv[2].split(',')]
d = open(path, 'rb').read()
e = d.rfind(b'PK\x05\x06')
count, size, offset = struct.unpack('<HII', d[e + 10:e + 20])
records, p = [], offset
for _ in range(count):
    n, x, c = struct.unpack('<HHH', d[p + 28:p + 34])
    records.append(d[p:p + 46 + n + x + c])
    p += len(records[-1])
cd = b''.join(records[k] for k in picks)
end = d[e:e + 8] + struct.pack('<HHII', len(picks), len(picks), len(cd), offset) + d[e + 20:]
open(path, 'wb').write(d[:offset] + cd + end)
)PY";

TEST_F(ZipUpdate, RepeatedCentralRecordsStayWithTheirEntries) {
  WriteFile(C("c.txt"), "sea\n");
  const struct {
    const char* picks;  // the records of data/a.txt, data/b.txt, other.txt (0, 1, 2) in the new directory
    const char* item;
    std::vector<std::string> names;  // after the add
    std::map<std::string, std::string> files;
  } cases[] = {
      {"0,0,1,2", "C:\\c.txt", {"data/a.txt", "data/b.txt", "other.txt", "c.txt"},
       {{"data/a.txt", "first a\n"}, {"data/b.txt", "bee\n"}, {"c.txt", "sea\n"}}},
      {"0,1,2,1,1", "C:\\c.txt", {"data/a.txt", "data/b.txt", "other.txt", "c.txt"},
       {{"data/a.txt", "first a\n"}, {"data/b.txt", "bee\n"}, {"c.txt", "sea\n"}}},
      {"0,1,0,2", "C:\\data\\a.txt", {"data/a.txt", "data/b.txt", "other.txt"},
       {{"data/a.txt", "the replacing a\n"}, {"data/b.txt", "bee\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picks);
    fs::remove(C("z.zip"));
    WriteFile(C("data/a.txt"), "first a\n");
    Zip("z.zip", "data/a.txt data/b.txt other.txt");
    auto repeated = testing_support::RunPython(kRepeatRecords, ShellQuote(C("z.zip").string()) + " " + c.picks);
    ASSERT_EQ(repeated.exit_code, 0) << repeated.output;
    WriteFile(C("data/a.txt"), "the replacing a\n");

    Add("C:\\z.zip", c.item);

    const fs::path z = C("z.zip");
    const auto unzip_tested = testing_support::Run("unzip -t " + ShellQuote(z.string()));
    EXPECT_EQ(unzip_tested.exit_code, 0) << unzip_tested.output;
    EXPECT_EQ(unzip_tested.output.find("mismatching"), std::string::npos) << unzip_tested.output;
    const auto tested = testing_support::Run("7zz t " + ShellQuote(z.string()));
    EXPECT_EQ(tested.exit_code, 0) << tested.output;
    EXPECT_EQ(tested.output.find("Error"), std::string::npos) << tested.output;
    EXPECT_EQ(Names(z), c.names);
    for (const auto& [name, data] : c.files) EXPECT_EQ(Entry(z, name), data) << name;
    EXPECT_EQ(Entry(z, "other.txt"), std::string(3000, 'o'));
  }
}

// A self-extractor whose archive lies inside the program's last section, the
// section running on past the end record. An add keeps those bytes after the
// new end record, so the program is whole (7-Zip read it cut short
// without them), and the archive reads clean; bytes past the section (a
// signature, which no rewritten file keeps valid) are not the program's and go.
constexpr char kMakeExecutables[] = R"PY(
import io, struct, sys, zipfile
def pe_header(section_end):
    dos = b'MZ' + bytes(0x3A) + struct.pack('<I', 0x40)
    optional = struct.pack('<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII', 0x10b, 1, 0, 0, 0, 0, 0x1000, 0x1000, 0x1000, 0x400000,
                           0x1000, 0x200, 4, 0, 0, 0, 4, 0, 0, 0x2000, 0x200, 0, 2, 0, 0x100000, 0x1000, 0x100000,
                           0x1000, 0, 16) + bytes(16 * 8)
    coff = b'PE\0\0' + struct.pack('<HHIIIHH', 0x14c, 1, 0, 0, 0, len(optional), 0x0102)
    section = struct.pack('<8sIIIIIIHHI', b'.data', 0x1000, 0x1000, section_end - 0x200, 0x200, 0, 0, 0, 0, 0xC0000040)
    head = dos + coff + optional + section
    return head + bytes(0x200 - len(head))
def sfx(path, in_section, after, extra=b''):
    out = io.BytesIO()
    out.write(pe_header(0x200))
    with zipfile.ZipFile(out, 'a') as z:
        z.writestr('inside.txt', 'inside the program')
        if extra:
            z.writestr('data/a.txt', extra)
    data = bytearray(out.getvalue() + in_section)
    data[:0x200] = pe_header(len(data))
    open(path, 'wb').write(bytes(data) + after)
sfx('section-runs-on.exe', bytes(2209), b'')
sfx('signature-after.exe', bytes(100), b'\x30\x82' + bytes(510))
sfx('archive-shrinks.exe', bytes(300), b'', extra=bytes(range(256)) * 20)
)PY";

TEST_F(ZipUpdate, KeepsTheBytesOfASelfExtractorsSectionAfterTheEndRecord) {
  auto made = testing_support::Run("python3 -c " + ShellQuote(kMakeExecutables), drives_.Root('C'));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const struct {
    const char* exe;
    std::size_t kept;    // of the bytes after the end record
    std::size_t beyond;  // bytes past the section
  } cases[] = {{"section-runs-on.exe", 2209, 0}, {"signature-after.exe", 100, 512}, {"archive-shrinks.exe", 300, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    const fs::path exe = C(c.exe);
    const std::string before = ReadFile(exe);

    // A file of 8 bytes: where the archive held 5,120 of its name, it gets shorter.
    Add("C:\\" + std::string(c.exe), "C:\\data\\a.txt");

    const std::string after = ReadFile(exe);
    EXPECT_EQ(after.substr(0, 0x200), before.substr(0, 0x200));
    // The new end record, no comment, then what was kept, after zeros where
    // the program would end sooner than before.
    const std::size_t end = after.rfind("PK\x05\x06");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(after.size(), std::max(end + 22 + c.kept, before.size() - c.beyond));
    EXPECT_EQ(after.substr(end + 22), std::string(after.size() - end - 22, '\0'));
    // Read as a program, then as an archive. (Left to choose, 7-Zip opens
    // neither where an archive runs out of the section that holds its start.)
    for (const char* type : {"-tpe", "-tzip"}) {
      const auto tested = testing_support::Run(std::string("7zz t ") + type + " " + ShellQuote(exe.string()));
      EXPECT_EQ(tested.exit_code, 0) << tested.output;
      EXPECT_EQ(tested.output.find("Unexpected end"), std::string::npos) << tested.output;
    }
    EXPECT_EQ(UnzipTest(exe), 0);
    EXPECT_EQ(Names(exe), (std::vector<std::string>{"inside.txt", "data/a.txt"}));
    EXPECT_EQ(Entry(exe, "inside.txt"), "inside the program");
  }
}

}  // namespace
