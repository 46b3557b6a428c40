// Damaged and truncated archives: what the local headers still hold comes
// out with its own bytes, what was cut short is counted lost, and nothing is
// written under a name with wrong bytes. A sound archive is read as ever.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <sstream>

#include "common/failure.h"
#include "engine/archive/local_header_walk.h"
#include "engine/extract/data_check.h"
#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FilesBelow;
using testing_support::ReadFile;

class UnzipRecoveryTest : public ::testing::Test {
 protected:
  fs::path C(const std::string& rest = "") const { return drives_.Root('C') / rest; }

  // Lists and extracts `archive` into C:\out, with the test password; failed entries go to `failed`.
  std::map<std::string, std::string> Extracted(engine::UnzipControl& control, const std::string& archive,
                                               std::set<std::string>& failed) {
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    control.setPassword("recover-me");
    testing_support::ExtractEach(control, "C:\\" + archive, "C:\\out", false, {},
                                 [&](const std::string& name, const common::Failure&) { failed.insert(name); });
    return FilesBelow(C("out"));
  }

  testing_support::TempDrives drives_;
};

// Each damage on each kind of archive: exactly the entries wholly left are
// listed and extracted, with their bytes; the one cut through is counted lost.
TEST_F(UnzipRecoveryTest, DamageTable) {
  const auto made = testing_support::Run(std::string("python3 ") + testing_support::ScriptsDir() +
                                         "/damaged_archives.py . normal streamed zip64 stored encrypted sfx",
                                     C());
  ASSERT_EQ(made.exit_code, 0) << made.output;
  std::istringstream cases(made.output);
  const std::map<std::string, std::string> sources = FilesBelow(C("src"));
  int count = 0;
  for (std::string name; std::getline(cases, name); ++count) {
    SCOPED_TRACE(name);
    std::map<std::string, std::string> expected;
    std::int64_t lost = -1;
    std::istringstream expect(ReadFile(C(name + ".expect")));
    for (std::string line; std::getline(expect, line);) {
      if (line.rfind("lost ", 0) == 0) {
        lost = std::stoll(line.substr(5));
      } else {
        expected[line] = sources.at(line);
      }
    }
    engine::UnzipControl control;
    std::set<std::string> failed;
    const auto files = Extracted(control, name + ".zip", failed);
    EXPECT_TRUE(control.recovered());
    EXPECT_EQ(control.lostCount(), lost);
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(testing_support::Leftovers(C("out")).empty());
  }
  EXPECT_EQ(count, 36);
}

// Stored data that holds a descriptor agreeing with its own start, and an
// entry whose data was damaged: neither comes out with wrong bytes.
TEST_F(UnzipRecoveryTest, NoWrongBytes) {
  unzip_testing::Python(R"PY(
import zipfile, zlib, struct
trap = b'abc' + b'PK\x07\x08' + struct.pack('<III', zlib.crc32(b'abc'), 3, 3) + b'and then the rest'
class Pipe:
    def __init__(self): self.data = b''
    def write(self, b): self.data += b; return len(b)
    def flush(self): pass
for name, damage in (('trap.zip', None), ('flipped.zip', 'flip')):
    pipe = Pipe()
    with zipfile.ZipFile(pipe, 'w', zipfile.ZIP_STORED) as z:
        z.writestr('trap.bin', trap)
        z.writestr('plain.txt', b'plain text ' * 50)
        z.writestr('last.txt', b'last')
    data = bytearray(pipe.data[:pipe.data.rfind(b'PK\x01\x02')])  # the central directory cut off
    if damage:
        at = data.find(b'plain text') + 100
        data[at] ^= 0xFF
    open(name, 'wb').write(bytes(data))
)PY",
                        C());
  std::set<std::string> failed;
  engine::UnzipControl control;
  Extracted(control, "trap.zip", failed);
  const auto trap = FilesBelow(C("out"));
  ASSERT_EQ(trap.size(), 3u);
  EXPECT_EQ(trap.at("trap.bin").size(), 3u + 16u + 17u);
  EXPECT_EQ(trap.at("trap.bin").substr(19), "and then the rest");
  EXPECT_EQ(trap.at("last.txt"), "last");

  // The descriptor of the flipped entry never agrees with its data: it is lost, not written.
  failed.clear();
  engine::UnzipControl flipped;
  const auto files = Extracted(flipped, "flipped.zip", failed);
  EXPECT_TRUE(flipped.recovered());
  EXPECT_EQ(files.count("plain.txt"), 0u);
  EXPECT_EQ(files.count("trap.bin"), 1u);
  EXPECT_GE(flipped.lostCount(), 1);
}

// A sound archive is never marked recovered; a file with no local header
// fails its count as before.
TEST_F(UnzipRecoveryTest, SoundAndHopeless) {
  testing_support::WriteFile(C("a.txt"), "sound");
  testing_support::Run("zip -q sound.zip a.txt", C());
  engine::UnzipControl control;
  control.setArchivePath("C:\\sound.zip");
  control.setRequest(engine::kUnzipCount);
  EXPECT_EQ(control.resultCode(), 0);
  EXPECT_FALSE(control.recovered());
  EXPECT_EQ(control.lostCount(), 0);

  testing_support::WriteFile(C("junk.zip"), std::string(5000, 'x').append("PK\x03\x04").append(10, '\0'));
  control.setArchivePath("C:\\junk.zip");
  control.setRequest(engine::kUnzipCount);
  EXPECT_EQ(control.resultCode(), common::kNotAnArchive);
  EXPECT_EQ(control.entryCount(), 0);
  EXPECT_FALSE(control.recovered());
}

// An add to a damaged archive is refused, says so, and leaves it byte for byte.
TEST_F(UnzipRecoveryTest, AddToDamagedArchiveIsRefused) {
  const auto made = testing_support::Run(std::string("python3 ") + testing_support::ScriptsDir() +
                                             "/damaged_archives.py . normal streamed",
                                         C());
  ASSERT_EQ(made.exit_code, 0) << made.output;
  testing_support::WriteFile(C("new.txt"), "new");
  std::istringstream cases(made.output);
  for (std::string name; std::getline(cases, name);) {
    SCOPED_TRACE(name);
    const std::string before = ReadFile(C(name + ".zip"));
    try {
      testing_support::Add("C:\\" + name + ".zip", "C:\\new.txt");
      ADD_FAILURE() << "the add went through";
    } catch (const common::Failure& failure) {
      EXPECT_NE(failure.description().find("Cannot add to C:\\" + name + ".zip"), std::string::npos);
      EXPECT_NE(failure.description().find("Nothing was added"), std::string::npos) << failure.description();
    }
    EXPECT_EQ(ReadFile(C(name + ".zip")), before);
    EXPECT_TRUE(testing_support::Leftovers(C()).empty());
  }
}


// A streamed entry whose data holds a descriptor-shaped record every 20 bytes,
// each giving its own distance as the packed size and followed by zeros: all
// must be tried and turned down. `kind` is "stored" or "deflate" (the same
// records in stored deflate blocks); `size` the records' length.
void WriteCrafted(const fs::path& dir, const std::string& name, const std::string& kind, std::size_t size) {
  unzip_testing::Python("kind, size, name = '" + kind + "', " + std::to_string(size) + ", '" + name + "'\n" + R"PY(
records = bytearray()
while len(records) + 20 <= size:
    at = len(records)
    records += struct.pack('<IIIII', 0x08074b50, 0x12345678, at, at, 0)
records += bytes(size - len(records))
if kind == 'stored':
    method, packed = 0, bytes(records)
else:
    method, packed, step = 8, bytearray(), 65520
    for at in range(0, len(records), step):
        piece = records[at:at + step]
        packed += bytes([1 if at + step >= len(records) else 0]) + struct.pack('<HH', len(piece), len(piece) ^ 0xFFFF) + piece
    at = packed.find(b'PK\x07\x08')
    while 0 <= at and at + 16 <= len(packed):
        struct.pack_into('<II', packed, at + 8, at, at)
        at = packed.find(b'PK\x07\x08', at + 4)
    packed = bytes(packed)
plain = packed if method == 0 else zlib.decompress(packed, -15)
header = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 8, method, 0, 0x21, 0, 0, 0, 11, 0) + b'crafted.bin'
open(name, 'wb').write(header + packed + struct.pack('<IIII', 0x08074b50, zlib.crc32(plain), len(packed), len(plain)))
open(name + '.plain', 'wb').write(plain)
)PY",
                        dir);
}

// Hands each trial through, keeping the most the budget had given out.
engine::EntryDataCheck Recording(std::uint64_t& spent, int& trials, const std::function<void()>& on_check = {}) {
  struct Trial : engine::DataTrial {
    std::unique_ptr<engine::DataTrial> inner;
    engine::CheckBudget* budget;
    std::uint64_t* spent;
    std::function<void()> on_check;
    engine::DataCheck Check(std::uint64_t packed, std::uint32_t crc, std::uint64_t plain) override {
      if (on_check) on_check();
      const engine::DataCheck result = inner->Check(packed, crc, plain);
      *spent = std::max(*spent, budget->spent());
      return result;
    }
  };
  return [&spent, &trials, on_check](const engine::MultiPartFile& archive, std::uint64_t data_start,
                                     const engine::CentralEntry& entry, engine::CheckBudget& budget) {
    auto trial = std::make_unique<Trial>();
    trial->inner = engine::CheckEntryData(archive, data_start, entry, budget);
    trial->budget = &budget;
    trial->spent = &spent;
    trial->on_check = on_check;
    ++trials;
    return std::unique_ptr<engine::DataTrial>(std::move(trial));
  };
}

// Tens of thousands of candidate ends in one entry: the checks read its data
// about once in all, not once a candidate, and the real end is still found,
// also where it lies exactly one scan window past the data's start.
TEST_F(UnzipRecoveryTest, CandidateEndsCostTheirDataOnce) {
  struct Case {
    const char* kind;
    std::size_t size;
  };
  for (const Case& c : {Case{"stored", std::size_t{1} << 20}, Case{"stored", (std::size_t{2} << 20) + 37},
                        Case{"deflate", (std::size_t{1} << 20) + 7}, Case{"deflate", std::size_t{2} << 20}}) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size));
    WriteCrafted(C(), "crafted.zip", c.kind, c.size);
    std::uint64_t spent = 0;
    int trials = 0;
    const engine::CentralDirectory walked = engine::WalkLocalHeaders(C("crafted.zip"), Recording(spent, trials));
    const std::string plain = ReadFile(C("crafted.zip.plain"));
    ASSERT_EQ(walked.entries.size(), 1u);
    EXPECT_EQ(walked.lost, 0u);
    EXPECT_EQ(walked.entries[0].plain_size, plain.size());
    EXPECT_EQ(trials, 1);
    EXPECT_LE(spent, 2 * fs::file_size(C("crafted.zip")));

    engine::UnzipControl control;
    std::set<std::string> failed;
    const auto files = Extracted(control, "crafted.zip", failed);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(files.at("crafted.bin"), plain);
  }
}

// A method whose every candidate is decoded on its own (xz here, over data
// that is no xz stream) spends at most the walk's budget, four times the
// file and 64 MiB, then counts the rest wrong: the entry is lost, not decoded
// once for each of its 17,408 candidates (one a KiB, each reading a piece).
TEST_F(UnzipRecoveryTest, CandidatesDecodedEachOnTheirOwnStayWithinTheBudget) {
  unzip_testing::Python(R"PY(
records = bytearray()
while len(records) < 17 << 20:  # over 16 MiB
    at = len(records)
    records += struct.pack('<IIIII', 0x08074b50, 0x12345678, at, at, 0) + bytes(1004)
header = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 8, 95, 0, 0x21, 0, 0, 0, 11, 0) + b'crafted.bin'
open('xz.zip', 'wb').write(header + records + struct.pack('<IIII', 0x08074b50, 0, len(records), 1))
)PY",
                        C());
  std::uint64_t spent = 0;
  int trials = 0;
  const engine::CentralDirectory walked = engine::WalkLocalHeaders(C("xz.zip"), Recording(spent, trials));
  EXPECT_TRUE(walked.entries.empty());
  EXPECT_EQ(walked.lost, 1u);
  EXPECT_GT(spent, 4 * fs::file_size(C("xz.zip")));
  EXPECT_LE(spent, 4 * fs::file_size(C("xz.zip")) + (std::uint64_t{64} << 20));
}

// A stop set while the candidates are being tried ends the walk with
// kStopped at once; a count that needs the walk throws it too, where an
// unreadable archive would only give a result code.
TEST_F(UnzipRecoveryTest, AStopEndsTheWalkAndTheCount) {
  WriteCrafted(C(), "crafted.zip", "stored", std::size_t{1} << 20);
  std::atomic<bool> stop{false};
  std::uint64_t spent = 0;
  int trials = 0;
  int checks = 0;
  const auto check = Recording(spent, trials, [&] {
    if (++checks == 100) stop = true;
  });
  try {
    engine::WalkLocalHeaders(C("crafted.zip"), check, &stop);
    FAIL() << "the walk ended without its stop";
  } catch (const common::Failure& failure) {
    EXPECT_EQ(failure.number(), common::kStopped);
  }
  EXPECT_EQ(checks, 100);

  engine::UnzipControl control;
  control.setStopFlag(&stop);
  control.setArchivePath("C:\\crafted.zip");
  try {
    control.setRequest(engine::kUnzipCount);
    FAIL() << "the count ended without its stop";
  } catch (const common::Failure& failure) {
    EXPECT_EQ(failure.number(), common::kStopped);
  }
  EXPECT_EQ(control.entryCount(), 0);
  stop = false;
  control.setRequest(engine::kUnzipCount);
  EXPECT_EQ(control.resultCode(), 0);
  EXPECT_EQ(control.entryCount(), 1);
  EXPECT_TRUE(control.recovered());
}

}  // namespace
