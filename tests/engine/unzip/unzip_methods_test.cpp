// Every compression method and encryption the engine reads, as the tools
// people use write them: each archive extracted whole (small entries decoded
// in memory, a large one streamed), checked byte for byte against its sources
// and against 7-Zip's own extraction, and damaged, refused without a trace.

#include <gtest/gtest.h>

#include <map>

#include "common/failure.h"
#include "engine/extract/decode_ahead.h"
#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FilesBelow;
using testing_support::ReadFile;
using unzip_testing::Python;
using unzip_testing::RawZip;
using unzip_testing::Shell;

// small.txt stays under the in-memory limit (1 MiB); large.bin, 1.25 MiB of
// text-like runs and noise, streams.
constexpr char kMakeSources[] = R"PY(
import os, random
rng = random.Random(7)
words = [bytes(rng.choice(b'abcdefghijklmnop') for _ in range(rng.randint(2, 9))) for _ in range(600)]
text = b' '.join(rng.choice(words) for _ in range(500000))
open('small.txt', 'wb').write(text[:20000])
pieces = []
for k in range(40):
    start = rng.randrange(len(text) - 60000)
    pieces.append(text[start:start + 60000] + bytes(rng.randrange(256) for _ in range(4000)))
open("large.bin", "wb").write(b"".join(pieces)[:5 << 18])
)PY";

// Streams written into a ZIP by a few lines of python, for what 7-Zip does not write.
constexpr char kPythonWritten[] = R"PY(
import lzma, subprocess
names = ['small.txt', 'large.bin']
compressed('xz-python.zip', 95, lambda d: lzma.compress(d, format=lzma.FORMAT_XZ), names)
compressed('zstd-tool.zip', 93, lambda d: subprocess.run(['zstd', '-q', '-c'], input=d, capture_output=True,
                                                         check=True).stdout, names)
def lzma_with_end_marker(data):
    f = {'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 20}
    return bytes([9, 20, 5, 0]) + lzma._encode_filter_properties(f) + lzma.compress(data, lzma.FORMAT_RAW, filters=[f])
compressed('lzma-python.zip', 14, lzma_with_end_marker, names, flags=2)
)PY";

// Garbles 16 bytes in the middle of large.bin's stored data.
constexpr char kDamage[] = R"PY(
import sys
source, target = sys.argv[1], sys.argv[2]
data = bytearray(open(source, 'rb').read())
info = zipfile.ZipFile(source).getinfo('large.bin')
at = info.header_offset
start = at + 30 + struct.unpack('<H', data[at + 26:at + 28])[0] + struct.unpack('<H', data[at + 28:at + 30])[0]
middle = start + info.compress_size // 2
for p in range(middle, middle + 16):
    data[p] ^= 0xA5
open(target, 'wb').write(bytes(data))
)PY";

struct Case {
  const char* archive;
  const char* make;      // run in C:\ with the sources there; empty: made by kPythonWritten
  const char* password;  // "" for none
  int damaged;           // the failure for large.bin garbled in the middle
};

const Case kCases[] = {
    {"deflate.zip", "7zz a -tzip -mm=Deflate", "", common::kBadEntryData},
    {"deflate64.zip", "7zz a -tzip -mm=Deflate64", "", common::kBadEntryData},
    {"bzip2.zip", "7zz a -tzip -mm=BZip2", "", common::kBadEntryData},
    {"lzma.zip", "7zz a -tzip -mm=LZMA", "", common::kBadEntryData},
    {"lzma-no-end-marker.zip", "7zz a -tzip -m0=LZMA:eos=off", "", common::kBadEntryData},
    {"lzma-python.zip", "", "", common::kBadEntryData},
    {"xz.zip", "7zz a -tzip -mm=XZ", "", common::kBadEntryData},
    {"ppmd.zip", "7zz a -tzip -mm=PPMd", "", common::kBadEntryData},
    {"ppmd-small-model.zip", "7zz a -tzip -m0=PPMd:o=2:mem=1m", "", common::kBadEntryData},
    {"xz-python.zip", "", "", common::kBadEntryData},
    {"zstd-tool.zip", "", "", common::kBadEntryData},
    {"aes256.zip", "7zz a -tzip -pPASS -mem=AES256", "PASS", common::kBadEntryData},
    {"aes128-lzma.zip", "7zz a -tzip -pPASS -mem=AES128 -mm=LZMA", "PASS", common::kBadEntryData},
    {"aes192-stored.zip", "7zz a -tzip -pPASS -mem=AES192 -mx=0", "PASS", common::kBadEntryData},
    {"aes256-deflate64.zip", "7zz a -tzip -pPASS -mem=AES256 -mm=Deflate64", "PASS", common::kBadEntryData},
    {"aes256-ppmd.zip", "7zz a -tzip -pPASS -mem=AES256 -mm=PPMd", "PASS", common::kBadEntryData},
    // ZipCrypto checks the password with one byte: bad data may be a wrong password.
    {"zipcrypto.zip", "7zz a -tzip -pPASS -mem=ZipCrypto", "PASS", common::kWrongPassword},
    {"zipcrypto-stored.zip", "zip -q -0 -P PASS", "PASS", common::kWrongPassword},
    {"zipcrypto-bzip2.zip", "7zz a -tzip -pPASS -mem=ZipCrypto -mm=BZip2", "PASS", common::kWrongPassword},
};

class UnzipMethodsTest : public ::testing::Test {
 protected:
  fs::path C(const std::string& rest = "") const { return drives_.Root('C') / rest; }

  // Extracts every entry of `archive` into `out` on a control given `password`.
  void ExtractAll(const std::string& archive, const std::string& out, const std::string& password) {
    fs::remove_all(C(out));
    fs::create_directories(C(out));
    engine::UnzipControl control;
    control.setPassword(password);
    testing_support::ExtractEach(control, "C:\\" + archive, "C:\\" + out);
  }

  testing_support::TempDrives drives_;
};

TEST_F(UnzipMethodsTest, EveryMethodSmallLargeAndDamaged) {
  Python(kMakeSources, C());
  RawZip(kPythonWritten, C());
  const std::map<std::string, std::string> sources = {{"small.txt", ReadFile(C("small.txt"))},
                                                      {"large.bin", ReadFile(C("large.bin"))}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.archive);
    if (*c.make) Shell(std::string(c.make) + " " + c.archive + " small.txt large.bin", C());

    ASSERT_NO_THROW(ExtractAll(c.archive, "out", c.password));
    EXPECT_TRUE(FilesBelow(C("out")) == sources);
    fs::remove_all(C("by-7z"));
    Shell(std::string("7zz x -y -p") + (*c.password ? c.password : "none") + " -oby-7z " + c.archive, C());
    EXPECT_TRUE(FilesBelow(C("by-7z")) == FilesBelow(C("out")));

    // Garbled: refused naming the entry, nothing left of it; the good entry still comes out.
    Python(std::string("import sys\nsys.argv = ['', '") + c.archive + "', 'damaged.zip']\n" + kDamage, C());
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    engine::UnzipControl control;
    control.setPassword(c.password);
    std::map<std::string, int> failures;
    testing_support::ExtractEach(control, "C:\\damaged.zip", "C:\\out", false, {},
                                 [&](const std::string& name, const common::Failure& failure) {
                                   failures[name] = failure.number();
                                   EXPECT_NE(failure.description().find("\"large.bin\""), std::string::npos)
                                       << failure.description();
                                 });
    EXPECT_EQ(failures, (std::map<std::string, int>{{"large.bin", c.damaged}}));
    EXPECT_EQ(FilesBelow(C("out")), (std::map<std::string, std::string>{{"small.txt", sources.at("small.txt")}}));
  }
}

// Sizes that disagree with the stream by a byte either way, small and
// streamed: never more than the declared size is written, and nothing stays.
TEST_F(UnzipMethodsTest, StreamsHoldingOtherThanTheirSize) {
  Python(kMakeSources, C());
  RawZip(R"PY(
import bz2, lzma, subprocess
packers = {12: bz2.compress, 95: lambda d: lzma.compress(d, format=lzma.FORMAT_XZ),
           93: lambda d: subprocess.run(['zstd', '-q', '-c'], input=d, capture_output=True, check=True).stdout}
body, cd = b'', b''
for source in ('small.txt', 'large.bin'):
    data = open(source, 'rb').read()
    for method, pack in packers.items():
        packed = pack(data)
        for tag, usize in (('short', len(data) - 1), ('long', len(data) + 1)):
            name = ('%s-%d-%s' % (tag, method, source)).encode()
            fields = dict(method=method, crc=zlib.crc32(data), usize=usize)
            cd += central(name, len(body), packed, **fields)
            body += local(name, packed, **fields)
open('sizes.zip', 'wb').write(body + cd + end(cd.count(b'PK'), len(cd), len(body)))
)PY",
         C());
  fs::create_directories(C("out"));
  engine::UnzipControl control;
  int failures = 0;
  testing_support::ExtractEach(control, "C:\\sizes.zip", "C:\\out", false, {},
                               [&](const std::string& name, const common::Failure& failure) {
                                 ++failures;
                                 EXPECT_EQ(failure.number(), common::kBadEntryData) << name;
                                 const char* says = name.starts_with("short") ? "more data" : "less data";
                                 EXPECT_NE(failure.description().find(says), std::string::npos)
                                     << failure.description();
                               });
  EXPECT_EQ(failures, 12);
  EXPECT_TRUE(FilesBelow(C("out")).empty());
  EXPECT_TRUE(testing_support::Leftovers(C("out")).empty());
}

// The slow methods are decoded ahead on other threads while the walk writes:
// whatever order the entries are asked for in, each comes out whole, and a
// damaged one among them fails as it would alone.
TEST_F(UnzipMethodsTest, EntriesDecodedAheadComeOutAsAlone) {
  // Whatever the machine's load: this is about what comes out.
  struct AlwaysAhead {
    AlwaysAhead() { engine::SetDecodeAheadPolicy(engine::AheadPolicy::kAlways); }
    ~AlwaysAhead() { engine::SetDecodeAheadPolicy(engine::AheadPolicy::kWhenCoresAreFree); }
  } always_ahead;
  Python(R"PY(
import os, random
rng = random.Random(3)
os.makedirs('many', exist_ok=True)
for i in range(30):
    size = rng.choice((0, 1, 5000, 300000, 1500000, 3 << 20))
    data = bytes(rng.randrange(256) for _ in range(size // 8)) + b'text %d ' % i * (size // 8)
    open('many/f%02d.bin' % i, 'wb').write(data[:size])
)PY",
         C());
  Shell("7zz a -tzip -mm=LZMA ../lzma-many.zip . >/dev/null", C("many"));
  Python(std::string("import sys\nsys.argv = ['', 'lzma-many.zip', 'damaged-many.zip']\n") +
             std::string(kDamage).replace(std::string(kDamage).find("'large.bin'"), 11, "'f17.bin'"),
         C());
  std::map<std::string, std::string> sources = FilesBelow(C("many"));

  // The walk, the extraction run's order.
  fs::create_directories(C("out"));
  engine::UnzipControl control;
  std::map<std::string, std::string> failed;
  testing_support::ExtractEach(control, "C:\\damaged-many.zip", "C:\\out", false, {},
                               [&](const std::string& name, const common::Failure& failure) {
                                 failed[name] = failure.description();
                               });
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed.begin()->first, "f17.bin");
  std::string alone;
  fs::remove_all(C("alone"));
  fs::create_directories(C("alone"));
  EXPECT_EQ(testing_support::ExtractFailure("C:\\damaged-many.zip", "f17.bin", "C:\\alone", true, &alone),
            common::kBadEntryData);
  EXPECT_EQ(failed.begin()->second, alone);
  std::map<std::string, std::string> expected = sources;
  expected.erase("f17.bin");
  EXPECT_TRUE(FilesBelow(C("out")) == expected);

  // Backwards, then every entry in one request, then the walk again, on one control.
  fs::remove_all(C("out"));
  fs::create_directories(C("out"));
  engine::UnzipControl again;
  again.setArchivePath("C:\\lzma-many.zip");
  again.setRequest(engine::kUnzipCount);
  again.setOverwrite(true);
  again.setTargetDir("\"C:\\out\"");
  for (int i = 29; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "\"f%02d.bin\"", i);
    again.setEntrySpec(name);
    ASSERT_NO_THROW(again.setRequest(engine::kUnzipExtract)) << name;
  }
  EXPECT_TRUE(FilesBelow(C("out")) == sources);
  fs::remove_all(C("out"));
  fs::create_directories(C("out"));
  again.setEntrySpec("\"*\"");
  ASSERT_NO_THROW(again.setRequest(engine::kUnzipExtract));
  EXPECT_TRUE(FilesBelow(C("out")) == sources);
  fs::remove_all(C("out"));
  fs::create_directories(C("out"));
  ASSERT_NO_THROW(testing_support::ExtractEach(again, "C:\\lzma-many.zip", "C:\\out"));
  EXPECT_TRUE(FilesBelow(C("out")) == sources);
  EXPECT_TRUE(testing_support::Leftovers(C("out")).empty());
}

// A dictionary the entry's size does not need costs nothing; one it does need
// beyond the bound is refused before anything is written.
TEST_F(UnzipMethodsTest, LzmaDictionariesAreBoundedByTheEntryAndTheLimit) {
  RawZip(R"PY(
import lzma
def lzma_entry(data, dictionary):
    f = {'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 16}
    props = bytearray(lzma._encode_filter_properties(f))
    props[1:5] = struct.pack('<I', dictionary)
    return bytes([9, 20, 5, 0]) + bytes(props) + lzma.compress(data, lzma.FORMAT_RAW, filters=[f])
text = b'a small file with a large dictionary ' * 100
packed = lzma_entry(text, 0xFFFFFFFF)
body = local(b'small.txt', packed, method=14, flags=2, crc=zlib.crc32(text), usize=len(text))
cd = central(b'small.txt', 0, packed, method=14, flags=2, crc=zlib.crc32(text), usize=len(text))
# Claims 3 GiB of output, whose dictionary would need 3 GiB too.
at = len(body)
body += local(b'huge.bin', packed, method=14, flags=2, usize=3 << 30)
cd += central(b'huge.bin', at, packed, method=14, flags=2, usize=3 << 30)
open('dictionaries.zip', 'wb').write(body + cd + end(2, len(cd), len(body)))
)PY",
         C());
  fs::create_directories(C("out"));
  EXPECT_EQ(testing_support::ExtractFailure("C:\\dictionaries.zip", "small.txt", "C:\\out"), 0);
  std::string description;
  EXPECT_EQ(testing_support::ExtractFailure("C:\\dictionaries.zip", "huge.bin", "C:\\out", true, &description),
            common::kUnsupportedMethod);
  EXPECT_NE(description.find("memory"), std::string::npos) << description;
  EXPECT_EQ(FilesBelow(C("out")).size(), 1u);
}

}  // namespace
