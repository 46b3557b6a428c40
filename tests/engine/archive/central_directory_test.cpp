/*
 * Tests engine::ReadCentralDirectory on archives built by the zip command, by Python's zipfile
 * module, or by the RawZip and Python helpers that write headers byte by byte. Ordinary archives
 * are checked entry by entry against unzip's zipinfo listing. Names, stubs, offsets and damage are
 * checked against expectations written in the tests. The fixture gives every case the same source
 * tree and a 777-byte stub to put in front of an archive. Refusals are told apart by their
 * common::Failure number.
 */
#include "engine/archive/central_directory.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/failure.h"
#include "tests/support/archive_maker.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDrives;
using testing_support::WriteFile;
using unzip_testing::Python;
using unzip_testing::RawZip;
using unzip_testing::Shell;

// One entry as zipinfo reports it: name, uncompressed size and compressed size.
struct Listed {
  std::string name;
  std::uint64_t plain = 0;
  std::uint64_t packed = 0;
};

// "-rw-r--r--  3.0 unx  5000 bx  5000 stor 26-Dec-13 08:59 src/a.txt"
bool IsEntryLine(const std::string& line) {
  std::istringstream fields(line);
  std::string perms, version;
  fields >> perms >> version;
  // An entry line's second field is a version such as "3.0": three characters, a digit then a dot,
  // which headings and totals lack.
  return version.size() == 3 && std::isdigit(static_cast<unsigned char>(version[0])) && version[1] == '.';
}

// What Info-ZIP's zipinfo reports, in central directory order.
std::vector<Listed> ZipinfoListing(const fs::path& dir, const std::string& archive) {
  std::vector<Listed> listed;
  // -Z1 prints bare names one per line and -Zl prints the long form with sizes. Both follow
  // central directory order, so lines are paired by position; the subshell drops stderr.
  testing_support::CommandResult names = testing_support::Run("(unzip -Z1 " + archive + " 2>/dev/null)", dir);
  testing_support::CommandResult long_form = testing_support::Run("(unzip -Zl " + archive + " 2>/dev/null)", dir);
  // An archive with no entries prints a notice instead of names, so nothing is listed.
  if (names.output.find("Empty zipfile") != std::string::npos) return listed;
  std::istringstream name_lines(names.output);
  std::istringstream long_lines(long_form.output);
  std::string line;
  std::string name;
  while (std::getline(name_lines, name)) {
    // Entry lines start with the permissions; skip headings and warnings.
    while (std::getline(long_lines, line) && !IsEntryLine(line)) {
    }
    std::istringstream fields(line);
    std::string perms, version, system, text_flag;
    Listed entry;
    entry.name = name;
    // Fields are positional: permissions, version, host system, uncompressed size, text or binary
    // flag, compressed size.
    fields >> perms >> version >> system >> entry.plain >> text_flag >> entry.packed;
    listed.push_back(entry);
  }
  return listed;
}

class CentralDirectoryTest : public ::testing::Test {
 protected:
  CentralDirectoryTest() {
    WriteFile(root_ / "src" / "a.txt", "hello\n");
    WriteFile(root_ / "src" / "sub" / "b.txt", std::string(5000, 'b'));
    WriteFile(root_ / "src" / "sub" / "deep" / "c.txt", "c");
    WriteFile(root_ / "stub.bin", std::string(777, 'S'));
  }
  TempDrives drives_;
  fs::path root_ = drives_.Root('C');
};

// The cases cover deflated and stored entries, data read from a pipe, forced Zip64, an empty
// archive and a directory entry. The rest put a stub in front, with offsets left as they were,
// fixed by zip -A, or in a Zip64 archive.
TEST_F(CentralDirectoryTest, ListsWhatZipinfoLists) {
  const struct {
    const char* archive;
    const char* make;
  } cases[] = {
      {"plain.zip", "zip -qr plain.zip src"},
      {"stored.zip", "zip -qr0 stored.zip src"},
      {"streamed.zip", "printf 'from a pipe' | zip -q streamed.zip -"},
      {"zip64.zip", "zip -qr -fz zip64.zip src"},
      {"empty.zip", "python3 -c 'import zipfile; zipfile.ZipFile(\"empty.zip\", \"w\").close()'"},
      {"python.zip",
       "python3 -c 'import zipfile\nwith zipfile.ZipFile(\"python.zip\", \"w\", zipfile.ZIP_DEFLATED) as z:\n"
       "  z.write(\"src/a.txt\")\n  z.writestr(\"dir/\", \"\")\n  z.writestr(\"dir/x.txt\", \"x\" * 3000)'"},
      {"prepended.exe", "zip -qr inner.zip src && cat stub.bin inner.zip > prepended.exe"},
      {"adjusted.exe", "zip -qr inner2.zip src && cat stub.bin inner2.zip > adjusted.exe && zip -qA adjusted.exe"},
      {"prepended64.exe", "zip -qr -fz inner3.zip src && cat stub.bin inner3.zip > prepended64.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    Shell(c.make, root_);
    engine::CentralDirectory directory = engine::ReadCentralDirectory(root_ / c.archive);
    std::vector<Listed> expected = ZipinfoListing(root_, c.archive);
    ASSERT_EQ(directory.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(directory.entries[i].name.view(), expected[i].name);
      EXPECT_EQ(directory.entries[i].plain_size, expected[i].plain);
      EXPECT_EQ(directory.entries[i].packed_size, expected[i].packed);
    }
    bool has_stub = std::string(c.archive).ends_with(".exe");
    if (!expected.empty()) {
      EXPECT_EQ(directory.stub_length, has_stub ? 777u : 0u);
    }
    // zip -A rewrites offsets to count the stub, so the adjusted archive has base_offset 0 while
    // its stub_length is still 777. Only the unadjusted archives carry 777 in both.
    bool unadjusted = std::string(c.archive).starts_with("prepended");
    EXPECT_EQ(directory.base_offset, unadjusted ? 777u : 0u);
  }
}

TEST_F(CentralDirectoryTest, LocalOffsetsAreAbsolute) {
  Shell("zip -qr inner.zip src && cat stub.bin inner.zip > sfx.exe", root_);
  engine::CentralDirectory plain = engine::ReadCentralDirectory(root_ / "inner.zip");
  engine::CentralDirectory sfx = engine::ReadCentralDirectory(root_ / "sfx.exe");
  ASSERT_EQ(plain.entries.size(), sfx.entries.size());
  for (size_t i = 0; i < plain.entries.size(); ++i) {
    // local_offset already includes base_offset, so each sfx entry sits exactly 777 bytes later
    // than in the bare archive.
    EXPECT_EQ(sfx.entries[i].local_offset, plain.entries[i].local_offset + 777);
  }
}

// The expectations show the rules. A flagged UTF-8 name is kept. Unflagged bytes from this writer
// are read as CP850, with header_name keeping the raw bytes. A Unicode path field wins when its
// CRC matches the header name, and a stale one is ignored. An unflagged name from the Unix zip
// command comes back unchanged as UTF-8.
TEST_F(CentralDirectoryTest, NamesInEveryEncoding) {
  // Python writes non-ASCII names as flagged UTF-8; the CP850 name is patched in
  // over a stand-in of the same length, as an old DOS tool would have stored it.
  Python(
      "with zipfile.ZipFile('names.zip', 'w') as z:\n"
      "  z.writestr('p\\u00e4iv\\u00e4/\\u20acuro.txt', 'u')\n"
      "  z.writestr('Stra_e-cafX.txt', 'c')\n"
      "  u = 'fran\\u00e7ais.txt'.encode()\n"
      "  zi = zipfile.ZipInfo('fran_ais.txt')\n"
      "  zi.extra = struct.pack('<HHBI', 0x7075, 5 + len(u), 1, zlib.crc32(b'fran_ais.txt')) + u\n"
      "  z.writestr(zi, 'f')\n"
      "  zi = zipfile.ZipInfo('stale.txt')\n"
      "  zi.extra = struct.pack('<HHBI', 0x7075, 5 + 3, 1, 12345) + b'bad'\n"
      "  z.writestr(zi, 's')\n"
      "d = open('names.zip', 'rb').read().replace(b'Stra_e-cafX', b'Stra\\xe1e-caf\\x82')\n"
      "open('names.zip', 'wb').write(d)\n",
      root_);
  Shell("touch 'p\xc3\xa4iv\xc3\xa4.txt' && LC_ALL=C.UTF-8 zip -q unix.zip 'p\xc3\xa4iv\xc3\xa4.txt'", root_);

  engine::CentralDirectory names = engine::ReadCentralDirectory(root_ / "names.zip");
  ASSERT_EQ(names.entries.size(), 4u);
  EXPECT_EQ(names.entries[0].name.view(), "p\xc3\xa4iv\xc3\xa4/\xe2\x82\xacuro.txt");
  EXPECT_EQ(names.entries[1].name.view(), "Stra\xc3\x9f" "e-caf\xc3\xa9.txt");  // CP850 0xE1 ß, 0x82 é
  EXPECT_EQ(names.entries[1].header_name(), "Stra\xe1" "e-caf\x82.txt");
  EXPECT_EQ(names.entries[2].name.view(), "fran\xc3\xa7" "ais.txt");  // the Unicode path field wins
  EXPECT_EQ(names.entries[3].name.view(), "stale.txt");               // unless its CRC is stale

  // Info-ZIP on Unix stores the locale's UTF-8 bytes without the flag.
  engine::CentralDirectory unix_names = engine::ReadCentralDirectory(root_ / "unix.zip");
  ASSERT_EQ(unix_names.entries.size(), 1u);
  EXPECT_EQ(unix_names.entries[0].name.view(), "p\xc3\xa4iv\xc3\xa4.txt");
}

// A Unicode path field's CRC is taken over the central name by most writers
// and over a local name that differs by some; a field matching neither is stale.
TEST_F(CentralDirectoryTest, UnicodePathFieldMatchingEitherName) {
  // Rows are central name, local name and field text. The field's CRC is taken over the local
  // name, which differs from the central name in row two, and is a made-up 12345 in row four. Each
  // field follows the ntfs field, so it must be found after another extra field.
  RawZip(
      "def field(crc, name): return struct.pack('<HHBI', 0x7075, 5 + len(name), 1, crc) + name\n"
      "rows = [(b'File 1.txt', b'File 1.txt', None),\n"
      "        (b'File 2 - \\x94.txt', b'File 2 - xx.txt', 'File 2 - \\u00f6.txt'),\n"
      "        (b'File 3 - \\x84.txt', b'File 3 - \\x84.txt', 'File 3 - \\u00e4.txt'),\n"
      "        (b'File 4 - \\x86.txt', b'File 4 - xx.txt', 'stale.txt')]\n"
      "out, cd = b'', b''\n"
      "for number, (name, local_name, unicode) in enumerate(rows):\n"
      "    crc = zlib.crc32(local_name) if number != 3 else 12345\n"
      "    extra = field(crc, unicode.encode()) if unicode else b''\n"
      "    ntfs = struct.pack('<HHI', 0x000a, 32, 0) + struct.pack('<HH', 1, 24) + bytes(24)\n"
      "    cd += central(name, len(out), b'data', made_by=0x001f, attrs=0x20, extra=ntfs + extra)\n"
      "    out += local(local_name, b'data', extra=extra)\n"
      "open('field.zip', 'wb').write(out + cd + end(len(rows), len(cd), len(out)))\n",
      root_);
  engine::CentralDirectory read = engine::ReadCentralDirectory(root_ / "field.zip");
  ASSERT_EQ(read.entries.size(), 4u);
  EXPECT_EQ(read.entries[0].name.view(), "File 1.txt");
  EXPECT_EQ(read.entries[1].name.view(), "File 2 - \xc3\xb6.txt");
  EXPECT_EQ(read.entries[2].name.view(), "File 3 - \xc3\xa4.txt");
  // The stale field is ignored, so the name is decoded from the header bytes and header_name keeps
  // those bytes raw.
  EXPECT_NE(read.entries[3].name.view(), "stale.txt");
  EXPECT_EQ(read.entries[3].header_name(), "File 4 - \x86.txt");
}

// Controls and what would disguise a name ("rlo<U+202E>txt.exe" shown as
// "rloexe.txt") become "_", whichever way the name was stored.
TEST_F(CentralDirectoryTest, NamesLoseWhatCouldDisguiseThem) {
  // Names from plain UTF-8 entries and from a Unicode path field must both lose their disguising
  // characters, one underscore per character. An ordinary accented letter next to one survives.
  Python(
      "with zipfile.ZipFile('tricks.zip', 'w') as z:\n"
      "  for n in ['rlo\\u202etxt.exe', 'row\\u2028cut.txt', 'del\\x7f.txt', 'c1\\x85.txt', 'iso\\u2066a\\u2069.txt',\n"
      "            'tab\\there.txt', 'caf\\u00e9\\u202e.txt']:\n"
      "    z.writestr(n, 'x')\n"
      "  u = 'uni\\u202ecode.txt'.encode()\n"
      "  zi = zipfile.ZipInfo('unicode.txt')\n"
      "  zi.extra = struct.pack('<HHBI', 0x7075, 5 + len(u), 1, zlib.crc32(b'unicode.txt')) + u\n"
      "  z.writestr(zi, 'f')\n",
      root_);
  engine::CentralDirectory tricks = engine::ReadCentralDirectory(root_ / "tricks.zip");
  std::vector<std::string> names;
  for (const auto& entry : tricks.entries) names.emplace_back(entry.name.view());
  EXPECT_EQ(names, (std::vector<std::string>{"rlo_txt.exe", "row_cut.txt", "del_.txt", "c1_.txt", "iso_a_.txt",
                                             "tab_here.txt", "caf\xc3\xa9_.txt", "uni_code.txt"}));
}

// Names are kept in shared blocks: many long ones, and the longest a header
// allows (grown threefold by CP437), must come back whole after the index moves.
TEST_F(CentralDirectoryTest, LongNamesSurviveAMove) {
  // There are three hundred names of 4006 bytes, plus one at index 150 of 65535 bytes, the most a
  // 16-bit length allows. Each of its bytes decodes to a 3-byte character, giving 196605 bytes for
  // that one name.
  RawZip(
      "items = [(b'n%05d-' % i + b'x' * 4000, b'', {'made_by': 0x0014}) for i in range(300)]\n"
      "items.insert(150, (b'\\xb0' * 65535, b'', {'made_by': 0x0014}))\n"
      "sequential('long.zip', items)\n",
      root_);
  engine::CentralDirectory read = engine::ReadCentralDirectory(root_ / "long.zip");
  // Moving the directory must leave each name's view pointing at storage the moved object still
  // holds.
  engine::CentralDirectory directory = std::move(read);
  ASSERT_EQ(directory.entries.size(), 301u);
  std::string shade;
  for (int k = 0; k < 65535; ++k) shade += "\xe2\x96\x91";  // CP437 0xB0, light shade
  EXPECT_EQ(directory.entries[150].name.view(), shade);
  EXPECT_EQ(directory.entries[150].header_name(), std::string(65535, '\xb0'));
  for (size_t i = 0; i < directory.entries.size(); ++i) {
    if (i == 150) continue;
    char expected[32];
    // Entries after the long name are numbered one lower, so entries[151] is n00150-.
    std::snprintf(expected, sizeof expected, "n%05zu-", i < 150 ? i : i - 1);
    ASSERT_EQ(directory.entries[i].name.view(), expected + std::string(4000, 'x')) << i;
    // Names that needed no conversion keep an empty header_name.
    ASSERT_TRUE(directory.entries[i].header_name().empty()) << i;
  }
}

// kNotAnArchive is expected when no end record can be read. That covers a missing file, a
// directory, an empty file, filler bytes, a copy missing its last 30 bytes (which hold the whole
// 22-byte end record) and a copy missing its second half. kDamagedArchive is expected when the end
// record is found but the rest disagrees. That covers overlapping entry data, data past the file's
// end, entry counts that differ from the records, a central size larger than the file, a bad
// central signature and a local offset past the central directory.
TEST_F(CentralDirectoryTest, RefusesUnreadableAndDamagedArchives) {
  Shell("zip -qr good.zip src", root_);
  std::string good = testing_support::ReadFile(root_ / "good.zip");
  WriteFile(root_ / "truncated.zip", good.substr(0, good.size() - 30));
  WriteFile(root_ / "cut-in-middle.zip", good.substr(0, good.size() / 2));
  WriteFile(root_ / "garbage.zip", std::string(4000, '\x5a'));
  WriteFile(root_ / "nothing.zip", "");
  fs::create_directory(root_ / "folder.zip");
  // In quoted-overlap, each local header is 30 fixed bytes plus a 2-byte name. So the offsets are
  // 0, 32, 64 and 96, each inside the previous entry's data: every header is valid, yet the four
  // entries nest.
  RawZip(
      // Every central entry points at the same local header.
      "body = local(b'k0', b'A' * 1000)\n"
      "cd = b''.join(central(b'f%d' % i, 0, b'A' * 1000) for i in range(5))\n"
      "open('full-overlap.zip', 'wb').write(body + cd + end(5, len(cd), len(body)))\n"
      // One name twice at one local header, but not the same record: still two entries sharing data.
      "cd = central(b'k0', 0, b'A' * 1000) + central(b'k0', 0, b'A' * 1000, usize=1 << 30)\n"
      "open('same-name-overlap.zip', 'wb').write(body + cd + end(2, len(cd), len(body)))\n"
      // Each entry's stored data quotes the local header of the next one.
      "names = [b'q%d' % i for i in range(4)]\n"
      "blobs = [None] * 4\n"
      "datas = [None] * 4\n"
      "datas[3] = b'K' * 500\n"
      "blobs[3] = local(names[3], datas[3])\n"
      "for i in (2, 1, 0):\n"
      "    datas[i] = blobs[i + 1]\n"
      "    blobs[i] = local(names[i], datas[i])\n"
      "offsets = [0]\n"
      "for i in range(3): offsets.append(offsets[-1] + 30 + len(names[i]))\n"
      "cd = b''.join(central(names[i], offsets[i], datas[i]) for i in range(4))\n"
      "open('quoted-overlap.zip', 'wb').write(blobs[0] + cd + end(4, len(cd), len(blobs[0])))\n"
      // Inconsistent headers.
      "sequential('past-end.zip', [(b'a', b'x' * 10, {'csize': 100000})])\n"
      "body = local(b'a', b'x')\n"
      "cd = central(b'a', 0, b'x')\n"
      "open('count-too-high.zip', 'wb').write(body + cd + end(2, len(cd), len(body)))\n"
      "open('count-too-low.zip', 'wb').write(body + cd + cd + end(1, 2 * len(cd), len(body)))\n"
      "open('huge-count.zip', 'wb').write(body + cd + end(65000, len(cd), len(body)))\n"
      "open('cd-too-big.zip', 'wb').write(body + cd + end(1, 0xFFFFFF00, len(body)))\n"
      "open('bad-signature.zip', 'wb').write(body + b'XXXX' + cd[4:] + end(1, len(cd), len(body)))\n"
      "open('offset-past-cd.zip', 'wb').write(body + central(b'a', 5000, b'x') + end(1, len(cd), len(body)))\n",
      root_);

  const struct {
    const char* file;
    int number;
  } cases[] = {
      {"missing.zip", common::kNotAnArchive},
      {"folder.zip", common::kNotAnArchive},
      {"nothing.zip", common::kNotAnArchive},
      {"garbage.zip", common::kNotAnArchive},
      {"truncated.zip", common::kNotAnArchive},
      {"cut-in-middle.zip", common::kNotAnArchive},
      {"full-overlap.zip", common::kDamagedArchive},
      {"same-name-overlap.zip", common::kDamagedArchive},
      {"quoted-overlap.zip", common::kDamagedArchive},
      {"past-end.zip", common::kDamagedArchive},
      {"count-too-high.zip", common::kDamagedArchive},
      {"count-too-low.zip", common::kDamagedArchive},
      {"huge-count.zip", common::kDamagedArchive},
      {"cd-too-big.zip", common::kDamagedArchive},
      {"bad-signature.zip", common::kDamagedArchive},
      {"offset-past-cd.zip", common::kDamagedArchive},
  };
  for (const auto& c : cases) {
    try {
      engine::ReadCentralDirectory(root_ / c.file);
      ADD_FAILURE() << c.file << " was read";
    } catch (const common::Failure& failure) {
      // Each refusal must carry its expected number and a non-empty description.
      EXPECT_EQ(failure.number(), c.number) << c.file << ": " << failure.description();
      EXPECT_FALSE(failure.description().empty());
    }
  }
}

}  // namespace
