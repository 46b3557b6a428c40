// Damaged and truncated archives: what the local headers still hold comes
// out with its own bytes, what was cut short is counted lost, and nothing is
// written under a name with wrong bytes. A sound archive is read as ever.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/failure.h"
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
  const auto made = testing_support::Run(std::string("python3 ") + TARVO_TEST_SCRIPTS +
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

  testing_support::WriteFile(C("junk.zip"), std::string(5000, 'x') + "PK\x03\x04" + std::string(10, '\0'));
  control.setArchivePath("C:\\junk.zip");
  control.setRequest(engine::kUnzipCount);
  EXPECT_EQ(control.resultCode(), common::kNotAnArchive);
  EXPECT_EQ(control.entryCount(), 0);
  EXPECT_FALSE(control.recovered());
}

// An add to a damaged archive is refused, says so, and leaves it byte for byte.
TEST_F(UnzipRecoveryTest, AddToDamagedArchiveIsRefused) {
  const auto made = testing_support::Run(std::string("python3 ") + TARVO_TEST_SCRIPTS +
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

}  // namespace
