// Entries past the in-memory sizes are streamed and written behind on another
// thread; small ones are read with their local header in one read. Both ways
// must give the same bytes, refuse the same damage and leave nothing behind.

#include <gtest/gtest.h>

#include <map>

#include "common/failure.h"
#include "common/path_text.h"
#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;
using unzip_testing::Python;
using unzip_testing::RawZip;

// 12 MiB: well over the in-memory limit, and more pieces than the writer's
// ring holds. Text-like runs and noise, so deflate gives real back-references.
constexpr char kMakeLarge[] = R"PY(
import os, random
rng = random.Random(5)
words = [bytes(rng.choice(b'abcdefghij') for _ in range(rng.randint(2, 9))) for _ in range(400)]
pool = b' '.join(rng.choice(words) for _ in range(200000))
chunks, size = [], 0
while size < 12 << 20:
    start = rng.randrange(len(pool) - 65536)
    piece = pool[start:start + 65536] + os.urandom(4096)
    chunks.append(piece)
    size += len(piece)
data = b''.join(chunks)[:12 << 20]
open('large.bin', 'wb').write(data)
for name, method in (('stored.zip', zipfile.ZIP_STORED), ('deflated.zip', zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(name, 'w', method) as z:
        z.write('large.bin')
)PY";

class UnzipLargeEntryTest : public ::testing::Test {
 protected:
  fs::path C(const std::string& rest) const { return drives_.Root('C') / rest; }

  // The failure number of extracting `spec` from `archive` into C:\out; 0 when it went through.
  int Extract(const std::string& archive, const std::string& spec, std::string* description = nullptr) {
    return testing_support::ExtractFailure(archive, spec, "C:\\out", true, description);
  }

  struct Outcome {
    const char* spec;
    int number;      // 0: extracted
    const char* says;  // in the description
  };
  // Extracts each spec from `archive` by itself.
  void ExpectOutcomes(const std::string& archive, std::initializer_list<Outcome> outcomes) {
    for (const auto& c : outcomes) {
      std::string description;
      EXPECT_EQ(Extract(archive, c.spec, &description), c.number) << c.spec << ": " << description;
      EXPECT_NE(description.find(c.says), std::string::npos) << c.spec << ": " << description;
    }
  }

  std::vector<std::string> OutNames() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(C("out"))) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::TempDrives drives_;
};

TEST_F(UnzipLargeEntryTest, StreamedEntriesComeOutWholeAndDamageIsRefused) {
  Python(kMakeLarge, C(""));
  const std::string large = ReadFile(C("large.bin"));
  for (const char* archive : {"stored.zip", "deflated.zip"}) {
    SCOPED_TRACE(archive);
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    ASSERT_EQ(Extract(std::string("C:\\") + archive, "large.bin"), 0);
    EXPECT_TRUE(ReadFile(C("out/large.bin")) == large);

    // A wrong CRC in both headers: the good copy already there stays.
    WriteFile(C("out/large.bin"), "good old copy");
    Python(std::string("name = '") + archive + R"PY('
data = bytearray(open(name, 'rb').read())
for p in (data.find(b'PK\x03\x04') + 14, data.rfind(b'PK\x01\x02') + 16):
    data[p] ^= 0xFF
open('bad-' + name, 'wb').write(bytes(data))
)PY",
           C(""));
    std::string description;
    EXPECT_EQ(Extract(std::string("C:\\bad-") + archive, "large.bin", &description), common::kBadEntryData);
    EXPECT_NE(description.find("CRC"), std::string::npos) << description;
    EXPECT_EQ(ReadFile(C("out/large.bin")), "good old copy");

    // The archive cut short after it was opened and read once.
    fs::copy_file(C(archive), C("cut.zip"), fs::copy_options::overwrite_existing);
    engine::UnzipControl control;
    control.setArchivePath("C:\\cut.zip");
    control.setRequest(engine::kUnzipCount);
    ASSERT_EQ(control.resultCode(), 0);
    control.setEntrySpec("\"large.bin\"");
    control.setOverwrite(true);
    control.setTargetDir("\"C:\\out\"");
    control.setDropPaths(false);
    control.setRequest(engine::kUnzipExtract);
    WriteFile(C("out/large.bin"), "good old copy");
    fs::resize_file(C("cut.zip"), fs::file_size(C("cut.zip")) / 2);
    try {
      control.setRequest(engine::kUnzipExtract);
      ADD_FAILURE() << "a cut archive extracted";
    } catch (const common::Failure& failure) {
      EXPECT_EQ(failure.number(), common::kDamagedArchive) << failure.description();
      EXPECT_NE(failure.description().find("cut short"), std::string::npos) << failure.description();
    }
    EXPECT_EQ(ReadFile(C("out/large.bin")), "good old copy");
    EXPECT_EQ(OutNames(), std::vector<std::string>{"large.bin"});
  }
}

TEST_F(UnzipLargeEntryTest, StreamedEntriesHoldingOtherThanTheirSize) {
  // Sizes that disagree with the deflated data by one byte either way, and
  // data garbled midway, in entries large enough to stream.
  RawZip(R"PY(
import random
rng = random.Random(9)
text = b''.join(b'line %d of the streamed entry %d\n' % (i, rng.randrange(1000)) for i in range(120000))
packed = zlib.compressobj(6, zlib.DEFLATED, -15)
deflated = packed.compress(text) + packed.flush()
garbled = bytearray(deflated)
for p in range(len(garbled) // 2, len(garbled) // 2 + 64):
    garbled[p] ^= 0x5A
body, cd = b'', b''
for name, data, usize in ((b'whole.txt', deflated, len(text)), (b'short.txt', deflated, len(text) - 1),
                          (b'long.txt', deflated, len(text) + 1), (b'garbled.txt', bytes(garbled), len(text))):
    at = len(body)
    body += local(name, data, method=8, usize=usize, crc=zlib.crc32(text))
    cd += central(name, at, data, method=8, usize=usize, crc=zlib.crc32(text))
open('sizes.zip', 'wb').write(body + cd + end(4, len(cd), len(body)))
open('text.txt', 'wb').write(text)
)PY",
         C(""));
  fs::create_directories(C("out"));
  ExpectOutcomes("C:\\sizes.zip", {
                     {"whole.txt", 0, ""},
                     {"short.txt", common::kBadEntryData, "more data"},
                     {"long.txt", common::kBadEntryData, "less data"},
                     {"garbled.txt", common::kBadEntryData, "damaged"},
                 });
  EXPECT_TRUE(ReadFile(C("out/whole.txt")) == ReadFile(C("text.txt")));
  EXPECT_EQ(OutNames(), std::vector<std::string>{"whole.txt"});
}

TEST_F(UnzipLargeEntryTest, SmallEntriesReadManyAtATime) {
  // Small entries share reads of the archive; sizes chosen so that entries
  // fall across the edges of those reads, stored and deflated mixed.
  Python(R"PY(
import os, random
rng = random.Random(11)
os.makedirs('src', exist_ok=True)
with zipfile.ZipFile('small.zip', 'w') as z:
    for i in range(48):
        size = rng.choice((0, 1, 700, 65536, 300000, 1048576))
        data = os.urandom(size // 2) + b'ab' * (size // 4)
        open('src/f%02d.bin' % i, 'wb').write(data)
        z.write('src/f%02d.bin' % i, 'f%02d.bin' % i,
                zipfile.ZIP_STORED if i % 3 == 0 else zipfile.ZIP_DEFLATED)
)PY",
         C(""));
  fs::create_directories(C("out"));
  std::string description;
  ASSERT_EQ(Extract("C:\\small.zip", "*", &description), 0) << description;
  for (int i = 0; i < 48; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.bin", i);
    EXPECT_TRUE(ReadFile(C(std::string("out/") + name)) == ReadFile(C(std::string("src/") + name))) << name;
  }
}

TEST_F(UnzipLargeEntryTest, SmallEntriesWithLongLocalExtraFields) {
  // Local extra fields longer than the one read guesses, and different from
  // the central ones; the sizes that disagree with the data still fail.
  RawZip(R"PY(
pad = struct.pack('<HH', 0xCAFE, 600) + bytes(600)
text = b'small entry ' * 50
packed = zlib.compressobj(9, zlib.DEFLATED, -15)
deflated = packed.compress(text) + packed.flush()
body = local(b'a.txt', deflated, method=8, usize=len(text), crc=zlib.crc32(text), extra=pad)
cd = central(b'a.txt', 0, deflated, method=8, usize=len(text), crc=zlib.crc32(text))
at = len(body)
body += local(b'b.txt', b'stored', extra=pad + pad)
cd += central(b'b.txt', at, b'stored')
at = len(body)
body += local(b'c.txt', deflated, method=8, usize=len(text) - 1, crc=zlib.crc32(text), extra=pad)
cd += central(b'c.txt', at, deflated, method=8, usize=len(text) - 1, crc=zlib.crc32(text))
at = len(body)
body += local(b'd.txt', deflated, method=8, usize=len(text) + 1, crc=zlib.crc32(text), extra=pad)
cd += central(b'd.txt', at, deflated, method=8, usize=len(text) + 1, crc=zlib.crc32(text))
open('extra.zip', 'wb').write(body + cd + end(4, len(cd), len(body)))
)PY",
         C(""));
  fs::create_directories(C("out"));
  ExpectOutcomes("C:\\extra.zip", {
                     {"a.txt", 0, ""},
                     {"b.txt", 0, ""},
                     {"c.txt", common::kBadEntryData, "more data"},
                     {"d.txt", common::kBadEntryData, "less data"},
                 });
  std::string text;
  for (int i = 0; i < 50; ++i) text += "small entry ";
  EXPECT_EQ(ReadFile(C("out/a.txt")), text);
  EXPECT_EQ(ReadFile(C("out/b.txt")), "stored");
  EXPECT_EQ(OutNames(), (std::vector<std::string>{"a.txt", "b.txt"}));

  // A directory where the file goes is never replaced, overwrite or not.
  fs::remove(C("out/b.txt"));
  WriteFile(C("out/b.txt/inner.txt"), "inner");
  std::string description;
  EXPECT_NE(Extract("C:\\extra.zip", "b.txt", &description), 0);
  EXPECT_NE(description.find("Cannot replace"), std::string::npos) << description;
  EXPECT_EQ(ReadFile(C("out/b.txt/inner.txt")), "inner");
  EXPECT_EQ(OutNames(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// An entry of exactly 4 GiB - 1 bytes, as Info-ZIP 3.0 writes one at its
// limit: 0xFFFFFFFF in the size field, no ZIP64 field to replace it and no
// data descriptor. The field is the size, as 7-Zip, unzip and bsdtar read it.
// Its deflated megabytes are alike, each flushed whole, so the stream is made
// from one of them.
constexpr char kMakeAtTheLimit[] = R"PY(
megabyte = bytes(1 << 20)
size = 0xFFFFFFFF
packer = zlib.compressobj(6, zlib.DEFLATED, -15)
whole = packer.compress(megabyte) + packer.flush(zlib.Z_FULL_FLUSH)
packer = zlib.compressobj(6, zlib.DEFLATED, -15)
packed = whole * (size >> 20) + packer.compress(bytes(size & 0xFFFFF)) + packer.flush()
crc = 0
for _ in range(size >> 20):
    crc = zlib.crc32(megabyte, crc)
crc = zlib.crc32(bytes(size & 0xFFFFF), crc)
fields = dict(method=8, crc=crc, usize=size)
body = local(b'limit.bin', packed, **fields)
cd = central(b'limit.bin', 0, packed, made_by=0x031E, **fields)
cd += central(b'after.txt', len(body), b'after the limit', made_by=0x031E)
body += local(b'after.txt', b'after the limit')
open('at-the-limit.zip', 'wb').write(body + cd + end(2, len(cd), len(body)))
)PY";

TEST_F(UnzipLargeEntryTest, SizeFieldFullWithoutZip64IsTheSize) {
  RawZip(kMakeAtTheLimit, C(""));
  fs::create_directories(C("out"));
  engine::UnzipControl control;
  ASSERT_NO_THROW(testing_support::ExtractEach(control, "C:\\at-the-limit.zip", "C:\\out"));
  EXPECT_EQ(control.entryCount(), 2);
  // Its CRC was checked on the way out.
  EXPECT_EQ(fs::file_size(C("out/limit.bin")), 0xFFFFFFFFu);
  EXPECT_EQ(ReadFile(C("out/after.txt")), "after the limit");
}

}  // namespace
