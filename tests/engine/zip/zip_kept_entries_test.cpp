// The entries an add keeps come back byte for byte: local header, name, extra
// fields, data and data descriptor, at a new place; their central records
// differ only in that place. Archives of shapes other tools write: streamed
// entries with data descriptors, Info-ZIP's Unicode path field, comments,
// stray bytes after the extra fields, a stub whose offsets were never adjusted.

#include <gtest/gtest.h>

#include "tests/support/archive_maker.h"
#include "tests/engine/zip/zip_test_support.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ShellQuote;
using testing_support::WriteFile;
using zip_testing::Add;

// Compares two archives' raw records (no ZIP64 in these small ones): each
// entry of the old one but `replaced` must be in the new one with the same
// local bytes and a central record equal but for its offset.
constexpr const char* kCompare = R"PY(
import struct, sys
def parse(path):
    d = open(path, 'rb').read()
    e = d.rfind(b'PK\x05\x06')
    count, size, offset, comment = struct.unpack('<HIIH', d[e + 10:e + 22])
    start = e - size
    base = start - offset
    records, p = [], start
    for _ in range(count):
        n, x, c = struct.unpack('<HHH', d[p + 28:p + 34])
        record = d[p:p + 46 + n + x + c]
        records.append((record[46:46 + n], record, struct.unpack('<I', record[42:46])[0] + base))
        p += len(record)
    return d, records, start, d[e + 22:e + 22 + comment]
old, old_records, old_start, old_comment = parse(sys.argv[1])
new, new_records, new_start, new_comment = parse(sys.argv[2])
starts = sorted(r[2] for r in old_records) + [old_start]
without_offset = lambda r: r[:42] + r[46:]
for name, record, at in old_records:
    if name == sys.argv[3].encode():
        continue
    span = starts[starts.index(at) + 1] - at
    found = [r for r in new_records if r[0] == name]
    if len(found) != 1:
        print(name, 'found', len(found), 'times')
        continue
    _, new_record, new_at = found[0]
    print(name.decode('cp437'),
          'record same' if without_offset(record) == without_offset(new_record) else 'record DIFFERS',
          'entry same' if old[at:at + span] == new[new_at:new_at + span] else 'entry DIFFERS')
print('comment', 'same' if old_comment == new_comment else 'DIFFERS')
print('entries', len(new_records))
)PY";

class ZipKeptEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(C("data/a.txt"), "the new a\n");
    WriteFile(C("data/new.txt"), std::string(2000, 'n'));
    WriteFile(C("stub.bin"), "MZ" + zip_testing::Bytes(3000, 9));
  }
  fs::path C(const std::string& rest) const { return drives_.Root('C') / rest; }
  testing_support::TempDrives drives_;
};

TEST_F(ZipKeptEntries, ComeBackByteForByte) {
  // Each archive holds data/a.txt, which the add replaces, and entries it keeps.
  // Streamed: sizes and CRC in a data descriptor after the data.
  const std::string kPipe =
      "python3 -c " + ShellQuote(
                          "import sys, zipfile\n"
                          "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
                          "z.writestr('data/a.txt', 'old a')\n"
                          "z.writestr('streamed.txt', 'stream ' * 200)\n"
                          "z.close()\n") +
      " | cat > old.zip";
  const std::string kUnicodePath =
      "python3 -c " + ShellQuote(
                          "import zipfile, struct, zlib\n"
                          "z = zipfile.ZipFile('old.zip', 'w', zipfile.ZIP_DEFLATED)\n"
                          "z.comment = b'the archive comment'\n"
                          "u = 'fran\\u00e7ais.txt'.encode()\n"
                          "zi = zipfile.ZipInfo('fran_ais.txt')\n"
                          "zi.extra = struct.pack('<HHBI', 0x7075, 5 + len(u), 1, zlib.crc32(b'fran_ais.txt')) + u\n"
                          "zi.comment = b'an entry comment'\n"
                          "z.writestr(zi, 'f' * 100)\n"
                          "z.writestr('data/a.txt', 'old a')\n"
                          "z.writestr('last.txt', 'last')\n"
                          "z.close()\n");
  const std::string kStray = unzip_testing::kRawZip + std::string(
      "ut = struct.pack('<HHBI', 0x5455, 5, 1, 1600000000)\n"
      "sequential('old.zip', [(b'kept.txt', b'kept', {'extra': ut + b'\\x01\\x02\\x03'}),\n"
      "                       (b'data/a.txt', b'old a', {}),\n"
      "                       (b'last.txt', b'last', {'extra': b'\\x00'})])\n");
  const struct {
    const char* what;
    std::string make;
  } cases[] = {
      {"python writing to a pipe", kPipe},
      {"the Unicode path field and comments", kUnicodePath},
      {"zip -fd", "printf kept > kept.txt && printf 'old a' > data/a.txt && zip -q -fd old.zip kept.txt data/a.txt "
                  "stub.bin && printf 'the new a\\n' > data/a.txt"},
      {"stray bytes after the extra fields", "python3 -c " + ShellQuote(kStray)},
      {"a stub with unadjusted offsets",
       "printf 'old a' > data/a.txt && zip -q plain.zip data/a.txt stub.bin && cat stub.bin plain.zip > old.zip && "
       "rm plain.zip && printf 'the new a\\n' > data/a.txt"},
  };
  for (const auto& c : cases) {
    fs::remove(C("old.zip"));
    fs::remove(C("new.zip"));
    auto made = testing_support::Run(c.make, drives_.Root('C'));
    ASSERT_EQ(made.exit_code, 0) << c.what << ": " << made.output;
    fs::copy_file(C("old.zip"), C("new.zip"));
    auto old_count = testing_support::RunPython(
        "import zipfile, sys\nprint(len(zipfile.ZipFile(sys.argv[1]).infolist()))", ShellQuote(C("old.zip").string()));

    Add("C:\\new.zip", "C:\\data\\*.*");

    auto compared = testing_support::RunPython(
        kCompare, ShellQuote(C("old.zip").string()) + " " + ShellQuote(C("new.zip").string()) + " data/a.txt");
    ASSERT_EQ(compared.exit_code, 0) << c.what << ": " << compared.output;
    EXPECT_EQ(compared.output.find("DIFFERS"), std::string::npos) << c.what << ":\n" << compared.output;
    EXPECT_EQ(compared.output.find("found"), std::string::npos) << c.what << ":\n" << compared.output;
    EXPECT_NE(compared.output.find("entries " + std::to_string(std::stoi(old_count.output) + 1)), std::string::npos)
        << c.what << ":\n" << compared.output;
    // Info-ZIP reads it all without a word of warning (a rewritten Unicode
    // name would show as a mismatching local name).
    auto tested = testing_support::Run("unzip -t " + ShellQuote(C("new.zip").string()));
    EXPECT_EQ(tested.exit_code, 0) << c.what << ":\n" << tested.output;
    EXPECT_EQ(tested.output.find("warning"), std::string::npos) << c.what << ":\n" << tested.output;
    EXPECT_EQ(testing_support::Run("unzip -p " + ShellQuote(C("new.zip").string()) + " data/a.txt").output,
              "the new a\n")
        << c.what;
  }
}

TEST_F(ZipKeptEntries, MoreThan65535EntriesTakeTheZip64End) {
  // Raw records: zipfile takes far longer to write as many.
  auto made = testing_support::RunPython(
      "import struct, sys\n"
      "body, cd = bytearray(), bytearray()\n"
      "for k in range(70000):\n"
      "    name = b'e/%05d' % k\n"
      "    cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0x5021, 0, 0, 0, len(name),\n"
      "                      0, 0, 0, 0, 0, len(body)) + name\n"
      "    body += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x5021, 0, 0, 0, len(name), 0) + name\n"
      "end = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 20, 45, 0, 0, 70000, 70000, len(cd), len(body))\n"
      "locator = struct.pack('<IIQI', 0x07064b50, 0, len(body) + len(cd), 1)\n"
      "last = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, len(cd), len(body), 0)\n"
      "open(sys.argv[1], 'wb').write(body + cd + end + locator + last)\n",
      ShellQuote(C("many.zip").string()));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  Add("C:\\many.zip", "C:\\data\\a.txt");
  Add("C:\\many.zip", "C:\\data\\new.txt");  // read back from the engine's own ZIP64 end
  auto listed = testing_support::RunPython(
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "names = z.namelist()\n"
      "print(len(names), names[0], names[-2], names[-1], z.read('data/a.txt').decode(), end='')\n",
      ShellQuote(C("many.zip").string()));
  EXPECT_EQ(listed.output, "70002 e/00000 data/a.txt data/new.txt the new a\n");
  auto tested = testing_support::Run("unzip -tq " + ShellQuote(C("many.zip").string()));
  EXPECT_EQ(tested.exit_code, 0) << tested.output;
}

}  // namespace
