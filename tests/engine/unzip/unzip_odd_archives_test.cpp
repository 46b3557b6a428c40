// Archives that other tools write and read, though they bend the format:
// stray bytes after extra fields, local and central extra fields that
// disagree, timestamp fields shorter than their flags say, and the bytes of
// ZIP64 signatures inside a name. Each lists and extracts what 7-Zip and
// python extract.

#include <gtest/gtest.h>

#include <map>

#include "common/failure.h"
#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"
#include "tests/support/zip_records.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FilesBelow;
using testing_support::ReadFile;
using unzip_testing::RawZip;
using unzip_testing::Shell;

constexpr char kMakeOdd[] = R"PY(
def stamp(flags, length):
    return struct.pack('<HHB', 0x5455, length, flags) + struct.pack('<III', 1600000000, 1600000001, 1600000002)[:length - 1]
def write(path, items):
    """items: (name, data, local extra, central extra)"""
    body, cd = b'', b''
    for name, data, local_extra, central_extra in items:
        cd += central(name, len(body), data, extra=central_extra)
        body += local(name, data, extra=local_extra)
    open(path, 'wb').write(body + cd + end(len(items), len(cd), len(body)))
ut = stamp(1, 5)
write('stray-bytes.zip', [(b'one.txt', b'one stray byte', ut + b'\xAB', ut + b'\xAB'),
                          (b'two.txt', b'two stray bytes', ut + b'\xAB\xCD', ut),
                          (b'three.txt', b'three stray bytes', ut, ut + b'\x01\x02\x03')])
# A local field whose length runs past the local extra block.
overrun = struct.pack('<HH', 0xCAFE, 40) + bytes(8)
write('extra-differs.zip', [(b'local-only.txt', b'local only', stamp(7, 13), b''),
                            (b'central-only.txt', b'central only', b'', stamp(1, 5)),
                            (b'local-overruns.txt', b'local overruns', ut + overrun, ut)])
write('short-timestamp.zip', [(b'flags-say-three.txt', b'three times, one given', stamp(7, 5), stamp(7, 5)),
                              (b'flags-say-one.txt', b'no time at all', stamp(1, 1), stamp(1, 1))])
# The last name ends with what looks like a ZIP64 locator, just where the real
# one would sit, pointing nowhere; and holds a ZIP64 end record's signature.
trap = b'odd PK\x06\x06 12345678 PK\x06\x07abcdefghijklmnop'
write('zip64-signatures-in-name.zip', [(b'first.txt', b'first', b'', b''), (trap, b'trapped', b'', b'')])
# A directory marked by its MS-DOS attribute alone, then a file in it.
body = local(b'def', b'')
cd = central(b'def', 0, b'', made_by=0x0014, attrs=0x10) + central(b'def/foo', len(body), b'foo', made_by=0x0014, attrs=0x20)
body += local(b'def/foo', b'foo')
open('dos-directory.zip', 'wb').write(body + cd + end(2, len(cd), len(body)))
# A directory known only by its Unix mode, then a file in it.
body = local(b'META-INF', b'')
cd = central(b'META-INF', 0, b'', attrs=0o40755 << 16)
cd += central(b'META-INF/container.xml', len(body), b'<container/>')
body += local(b'META-INF/container.xml', b'<container/>')
open('unix-directory.zip', 'wb').write(body + cd + end(2, len(cd), len(body)))
# The same central record twice.
body = local(b'same.txt', b'once') + local(b'other.txt', b'other')
cd = central(b'same.txt', 0, b'once') * 2 + central(b'other.txt', 30 + 8 + 4, b'other')
open('repeated-record.zip', 'wb').write(body + cd + end(3, len(cd), len(body)))
# An archive stored inside, and an end record whose comment runs past the end of the file.
import io
inner = io.BytesIO()
with zipfile.ZipFile(inner, 'w') as z:
    z.writestr('inner.txt', b'inside')
body = local(b'nested.zip', inner.getvalue())
cd = central(b'nested.zip', 0, inner.getvalue())
open('comment-cut-short.zip', 'wb').write(body + cd + end(1, len(cd), len(body))[:-2] + struct.pack('<H', 100) + b'cut short')
# An APK: a stub before the first entry, a signing block before the central directory.
stub = b'#!stub\n' * 10
body = stub + local(b'AndroidManifest.xml', b'manifest')
second = len(body)
body += local(b'classes.dex', b'dex' * 50)
pairs = struct.pack('<QI', 4 + 32, 0x7109871a) + bytes(32)
size = len(pairs) + 8 + 16
block = struct.pack('<Q', size) + pairs + struct.pack('<Q', size) + b'APK Sig Block 42'
cd = central(b'AndroidManifest.xml', len(stub), b'manifest') + central(b'classes.dex', second, b'dex' * 50)
open('signed-apk.zip', 'wb').write(body + block + cd + end(2, len(cd), len(body) + len(block)))
)PY";

// Every entry as python's zipfile reads it.
constexpr char kPythonReads[] = R"PY(
import sys
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    sys.stdout.buffer.write(info.filename.encode('utf-8', 'surrogateescape') + b'\0' +
                            zipfile.ZipFile(sys.argv[1]).read(info) + b'\0')
)PY";

class UnzipOddArchivesTest : public ::testing::Test {
 protected:
  fs::path C(const std::string& rest = "") const { return drives_.Root('C') / rest; }

  // Control characters in a name reach the disk as "_".
  static std::map<std::string, std::string> Underscored(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> renamed;
    for (const auto& [stored, data] : files) {
      std::string name = stored;
      for (char& c : name) c = static_cast<unsigned char>(c) < 0x20 ? '_' : c;
      renamed.emplace(name, data);
    }
    return renamed;
  }

  std::map<std::string, std::string> PythonReads(const std::string& archive) {
    const std::string output =
        Shell("python3 -c " + testing_support::ShellQuote(std::string("import zipfile, struct\n") + kPythonReads) +
                  " " + archive,
              C());
    std::map<std::string, std::string> files;
    for (size_t at = 0; at < output.size();) {
      const size_t name_end = output.find('\0', at);
      const size_t data_end = output.find('\0', name_end + 1);
      files[output.substr(at, name_end - at)] = output.substr(name_end + 1, data_end - name_end - 1);
      at = data_end + 1;
    }
    return files;
  }

  testing_support::TempDrives drives_;
};

TEST_F(UnzipOddArchivesTest, ExtractWhatOtherToolsRead) {
  RawZip(kMakeOdd, C());
  const struct {
    const char* archive;
    bool python_reads;  // python 3.11 takes the locator's look-alike for a split archive
    int entries;        // listed; -1: one a file 7-Zip extracts
  } cases[] = {{"stray-bytes.zip", true, -1},
               {"extra-differs.zip", true, -1},
               {"short-timestamp.zip", true, -1},
               {"zip64-signatures-in-name.zip", false, -1},
               {"dos-directory.zip", false, 2},  // python writes "def" as a file
               {"unix-directory.zip", false, 2},
               {"repeated-record.zip", true, 2},
               {"comment-cut-short.zip", false, -1}};
  for (const auto& c : cases) {
    const std::string archive = c.archive;
    SCOPED_TRACE(archive);
    fs::remove_all(C("by-7z"));
    // 7-Zip warns of the comment cut short, yet extracts.
    Shell("7zz x -y -oby-7z " + archive + " >/dev/null || true", C());
    const std::map<std::string, std::string> expected = Underscored(FilesBelow(C("by-7z")));
    ASSERT_FALSE(expected.empty());
    if (c.python_reads) {
      EXPECT_EQ(PythonReads(archive), expected);
    }
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    engine::UnzipControl control;
    ASSERT_NO_THROW(testing_support::ExtractEach(control, "C:\\" + archive, "C:\\out"));
    EXPECT_EQ(control.entryCount(), c.entries < 0 ? static_cast<std::int64_t>(expected.size()) : c.entries);
    EXPECT_EQ(FilesBelow(C("out")), expected);
  }
}

// A NUL ends a name, as every other tool reads it; an entry without a name
// is written under the archive's name, numbered where that name is taken.
TEST_F(UnzipOddArchivesTest, NamesEndAtANulAndEmptyNamesTakeTheArchives) {
  RawZip("sequential('photos.zip', [(b'keep.txt\\x00.exe', b'kept', {}), (b'', b'first', {}),\n"
         "                          (b'photos', b'named', {}), (b'\\x00hidden', b'second', {})])\n",
         C());
  fs::create_directories(C("out"));
  engine::UnzipControl control;
  ASSERT_NO_THROW(testing_support::ExtractEach(control, "C:\\photos.zip", "C:\\out"));
  EXPECT_EQ(FilesBelow(C("out")), (std::map<std::string, std::string>{
                                      {"keep.txt", "kept"},
                                      {"photos (2)", "first"},
                                      {"photos", "named"},
                                      {"photos (3)", "second"}}));
}

// An add keeps every entry there byte for byte, and the archive reads as
// it did, with the added file.
TEST_F(UnzipOddArchivesTest, AddsKeepTheEntriesThere) {
  RawZip(kMakeOdd, C());
  testing_support::WriteFile(C("added.txt"), "added");
  for (const std::string archive :
       {"stray-bytes.zip", "extra-differs.zip", "short-timestamp.zip", "zip64-signatures-in-name.zip",
        "dos-directory.zip", "unix-directory.zip", "comment-cut-short.zip", "signed-apk.zip"}) {
    SCOPED_TRACE(archive);
    fs::remove_all(C("by-7z"));
    Shell("7zz x -y -oby-7z " + archive + " >/dev/null || true", C());
    std::map<std::string, std::string> expected = FilesBelow(C("by-7z"));
    const auto before = testing_support::ReadRawEntries(ReadFile(C(archive)));

    ASSERT_NO_THROW(testing_support::Add("C:\\" + archive, "C:\\added.txt"));
    const auto after = testing_support::ReadRawEntries(ReadFile(C(archive)));
    ASSERT_EQ(after.size(), before.size() + 1);
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].name, before[i].name);
      EXPECT_EQ(after[i].method, before[i].method);
      EXPECT_EQ(after[i].crc, before[i].crc);
      EXPECT_EQ(after[i].data, before[i].data);
    }
    // Nothing unreferenced is left between entries: an APK's signing block goes.
    const testing_support::CommandResult tested = testing_support::Run("7zz t " + archive, C());
    EXPECT_EQ(tested.exit_code, 0) << tested.output;
    EXPECT_EQ(tested.output.find("Headers Error"), std::string::npos) << tested.output;
    EXPECT_EQ(ReadFile(C(archive)).find("APK Sig Block 42"), std::string::npos);
    expected["added.txt"] = "added";
    fs::remove_all(C("by-7z"));
    Shell("7zz x -y -oby-7z " + archive, C());
    EXPECT_EQ(FilesBelow(C("by-7z")), expected);
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    ASSERT_NO_THROW(testing_support::ExtractEach("C:\\" + archive, "C:\\out"));
    EXPECT_EQ(FilesBelow(C("out")), Underscored(expected));
  }
}

// A deflated entry whose sizes follow its data, listed 9 bytes smaller than
// its data descriptor and its stream say (small, and large enough to be
// streamed): extracted whole, as 7-Zip and unzip extract it. Refused where
// the descriptor does not vouch for the stream: another CRC, another size
// than the stream's, bytes between it and the next entry, or a packed size
// that is the one cut short (7-Zip refuses that too).
constexpr char kMakeDescriptorSizes[] = R"PY(
import random
def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()
def write(path, data, cd_packed=0, cd_plain=-9, d_crc=0, d_plain=0, gap=b''):
    packed = deflate(data)
    crc = zlib.crc32(data)
    descriptor = struct.pack('<IIII', 0x08074b50, (crc + d_crc) & 0xFFFFFFFF, len(packed), len(data) + d_plain)
    body = local(b'first.txt', b'') + local(b'sized.txt', b'', method=8, flags=8, crc=0, csize=0, usize=0)
    body += packed + descriptor + gap
    after = len(body)
    body += local(b'after.txt', b'after')
    cd = central(b'first.txt', 0, b'') + central(b'sized.txt', 30 + 9, b'', method=8, flags=8, crc=crc,
                 csize=len(packed) + cd_packed, usize=len(data) + cd_plain) + central(b'after.txt', after, b'after')
    open(path, 'wb').write(body + cd + end(3, len(cd), len(body)))
r = random.Random(7)
small = b'descriptor sizes ' * 30 + r.randbytes(20)
large = b''.join(b'%d the streamed entry\n' % i for i in range(200000)) + r.randbytes(3000)
open('small.txt', 'wb').write(small)
open('large.txt', 'wb').write(large)
write('small.zip', small)
write('large.zip', large)
write('plain-too-large.zip', small, cd_plain=9)
write('other-crc.zip', small, d_crc=1)
write('other-size.zip', small, d_plain=1)
write('gap-after.zip', small, gap=b'\0\0\0\0')
write('packed-short.zip', small, cd_packed=-9, cd_plain=0)
)PY";

TEST_F(UnzipOddArchivesTest, DescriptorSizesWhereTheStreamAgrees) {
  RawZip(kMakeDescriptorSizes, C());
  const struct {
    const char* archive;
    const char* data;  // the file sized.txt holds; null: refused as damaged
  } cases[] = {{"small.zip", "small.txt"},      {"large.zip", "large.txt"},     {"plain-too-large.zip", "small.txt"},
               {"other-crc.zip", nullptr},      {"other-size.zip", nullptr},    {"gap-after.zip", nullptr},
               {"packed-short.zip", nullptr}};
  for (const auto& c : cases) {
    const std::string archive = c.archive;
    SCOPED_TRACE(archive);
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    std::vector<std::string> failed;
    engine::UnzipControl control;
    testing_support::ExtractEach(control, "C:\\" + archive, "C:\\out", false, {},
                                 [&](const std::string& name, const common::Failure& failure) {
                                   EXPECT_EQ(failure.number(), common::kBadEntryData) << failure.description();
                                   failed.push_back(name);
                                 });
    std::map<std::string, std::string> expected = {{"first.txt", ""}, {"after.txt", "after"}};
    if (c.data) {
      expected["sized.txt"] = ReadFile(C(c.data));
      EXPECT_TRUE(failed.empty());
      // 7-Zip extracts the same.
      fs::remove_all(C("by-7z"));
      Shell("7zz x -y -oby-7z " + archive + " >/dev/null", C());
      EXPECT_EQ(FilesBelow(C("by-7z")), expected);
    } else {
      EXPECT_EQ(failed, std::vector<std::string>{"sized.txt"});
    }
    EXPECT_EQ(FilesBelow(C("out")), expected);
  }
}

// Entries followed by a data descriptor that their flags do not announce,
// left out of the end record's directory offset, which falls 12 or 16 bytes
// short per entry. The directory lies where the end record's position and
// size put it, and the entries where their records say, as unzip reads
// them; an add writes the offsets right.
constexpr char kMakeShortOffsets[] = R"PY(
def write(path, descriptor):
    body, cd, left_out = b'', b'', 0
    for name, data in ((b'one.txt', b'first entry'), (b'two.txt', b'second entry, longer')):
        cd += central(name, len(body), data)
        body += local(name, data)
        d = struct.pack('<III', zlib.crc32(data), len(data), len(data))
        d = (struct.pack('<I', 0x08074b50) + d)[-descriptor:]
        body += d
        left_out += len(d)
    open(path, 'wb').write(body + cd + end(2, len(cd), len(body) - left_out))
write('short-by-24.zip', 12)
write('short-by-32.zip', 16)
)PY";

TEST_F(UnzipOddArchivesTest, DirectoryOffsetLeftShortByUnflaggedDescriptors) {
  RawZip(kMakeShortOffsets, C());
  const std::map<std::string, std::string> expected = {{"one.txt", "first entry"},
                                                       {"two.txt", "second entry, longer"}};
  testing_support::WriteFile(C("added.txt"), "added");
  for (const std::string archive : {"short-by-24.zip", "short-by-32.zip"}) {
    SCOPED_TRACE(archive);
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    fs::remove_all(C("by-unzip"));
    testing_support::Run("unzip -o -q -d by-unzip " + archive, C());  // warns, exit code 2
    EXPECT_EQ(FilesBelow(C("by-unzip")), expected);
    ASSERT_NO_THROW(testing_support::ExtractEach("C:\\" + archive, "C:\\out"));
    EXPECT_EQ(FilesBelow(C("out")), expected);

    ASSERT_NO_THROW(testing_support::Add("C:\\" + archive, "C:\\added.txt"));
    const testing_support::CommandResult tested = testing_support::Run("7zz t " + archive, C());
    EXPECT_EQ(tested.exit_code, 0) << tested.output;
    EXPECT_EQ(testing_support::Run("unzip -t " + archive, C()).exit_code, 0);
    std::map<std::string, std::string> added = expected;
    added["added.txt"] = "added";
    fs::remove_all(C("by-7z"));
    Shell("7zz x -y -oby-7z " + archive, C());
    EXPECT_EQ(FilesBelow(C("by-7z")), added);
  }
}

}  // namespace
