// What an archive's headers claim must not decide how much memory the engine
// takes: huge entries stream, impossible counts and sizes fail at once, many
// small entries cost memory in proportion to the real archive. Each case runs
// in a child whose peak resident memory is measured.

#include <sys/statvfs.h>

#include <iostream>

#include <gtest/gtest.h>

#include "common/failure.h"
#include "common/path_text.h"
#include "engine/unzip_control.h"
#include "tests/engine/faults/fault_support.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"

namespace {

namespace fs = std::filesystem;
using fault_testing::RunInChild;

// AddressSanitizer pads every block and keeps up to 256 MB of freed ones in
// quarantine, and ThreadSanitizer keeps shadow words for every word touched:
// either shows in the resident size whatever the code does. The plain build
// is held to the bound itself.
long GrowthBoundKb(long bound_kb) {
  return fault_testing::kSanitized ? 3 * bound_kb + 320 * 1024 : bound_kb;
}

long GrowthKb(const fault_testing::ChildOutcome& outcome) { return outcome.peak_rss_kb - outcome.start_rss_kb; }

void Report(const std::string& what, const fault_testing::ChildOutcome& outcome, std::uint64_t archive_bytes) {
  std::cout << "[ figures  ] " << what << ": archive " << archive_bytes / 1024 << " KiB, resident growth "
            << GrowthKb(outcome) / 1024 << " MiB (peak " << outcome.peak_rss_kb / 1024 << " MiB)"
            << (fault_testing::kSanitized ? " under a sanitizer" : "")
            << std::endl;
}

void CountAndWalk(const std::string& archive) {
  engine::UnzipControl control;
  control.setArchivePath(archive);
  control.setRequest(engine::kUnzipCount);
  if (control.resultCode() != 0) throw common::Failure(control.resultCode(), "count failed");
  for (std::int64_t i = 0; i < control.entryCount(); ++i) {
    control.setRequest(engine::kUnzipNext);
    (void)control.entryName();
    (void)control.entryDate();
  }
}

class ResourceBounds : public ::testing::Test {
 protected:
  fs::path C(const std::string& rest) const { return drives_.Root('C') / rest; }
  void Python(const std::string& script) {
    auto made = testing_support::RunPython(script, testing_support::ShellQuote(drives_.Root('C').string()));
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  testing_support::TempDrives drives_;
};

TEST_F(ResourceBounds, GibibyteOfZerosStreamsToDisk) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct statvfs room;
  ASSERT_EQ(statvfs(drives_.Root('C').c_str(), &room), 0);
  if (static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < 3 * kGiB) {
    GTEST_SKIP() << "needs 3 GiB free in the temporary directory";
  }
  Python(R"PY(
import os, sys, zipfile
with zipfile.ZipFile(os.path.join(sys.argv[1], 'zeros.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('zeros.bin', 'w', force_zip64=True) as f:
        chunk = bytes(1 << 20)
        for _ in range(1024):
            f.write(chunk)
)PY");
  std::uint64_t archive_bytes = fs::file_size(C("zeros.zip"));
  EXPECT_LT(archive_bytes, 2u * 1024 * 1024);
  fs::create_directories(C("out"));
  auto outcome = RunInChild([] {}, [] { testing_support::Extract("C:\\zeros.zip", "zeros.bin", "C:\\out"); });
  Report("1 GiB of zeros", outcome, archive_bytes);
  EXPECT_EQ(outcome.number, 0) << outcome.description;
  EXPECT_EQ(fs::file_size(C("out/zeros.bin")), kGiB);
  // Buffers, not the entry: a small fraction of the gibibyte.
  EXPECT_LT(GrowthKb(outcome), GrowthBoundKb(64 * 1024));
  fs::remove(C("out/zeros.bin"));
}

TEST_F(ResourceBounds, ImpossibleClaimsFailAtOnce) {
  // A ZIP64 end record after one real entry, claiming 2^40 entries or a
  // central directory of 2^50 bytes.
  Python(R"PY(
import os, struct, sys, zlib
def archive(path, entries, cd_size):
    data = b'xx'
    body = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 0, 0, 0x5021, zlib.crc32(data), 2, 2, 5, 0) + b'x.txt' + data
    cd = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031e, 45, 0, 0, 0, 0x5021, zlib.crc32(data), 2, 2, 5, 0,
                     0, 0, 0, 0o100644 << 16, 0) + b'x.txt'
    z64 = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, entries, entries, cd_size, len(body))
    locator = struct.pack('<IIQI', 0x07064b50, 0, len(body) + len(cd), 1)
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    open(os.path.join(sys.argv[1], path), 'wb').write(body + cd + z64 + locator + end)
archive('entries.zip', 2 ** 40, 51)
archive('cdsize.zip', 1, 2 ** 50)
archive('both.zip', 2 ** 40, 2 ** 50)
)PY");
  for (const char* name : {"entries.zip", "cdsize.zip", "both.zip"}) {
    std::string archive = std::string("C:\\") + name;
    auto outcome = RunInChild([] {}, [archive] { CountAndWalk(archive); });
    Report(name, outcome, fs::file_size(C(name)));
    // The claims are not believed: the one real entry is recovered from its
    // local header, in memory that owes nothing to them.
    EXPECT_EQ(outcome.number, 0) << name << ": " << outcome.description;
    EXPECT_LT(GrowthKb(outcome), GrowthBoundKb(16 * 1024)) << name;
    // Adding to it is refused as well, and leaves it alone.
    std::string before = fault_testing::Sha256(C(name));
    testing_support::WriteFile(C("item.txt"), "item\n");
    auto added = RunInChild([] {}, [archive] { fault_testing::Add(archive, "C:\\item.txt"); });
    EXPECT_EQ(added.number, common::kDamagedArchive) << name << ": " << added.description;
    EXPECT_LT(GrowthKb(added), GrowthBoundKb(16 * 1024)) << name;
    EXPECT_EQ(fault_testing::Sha256(C(name)), before) << name;
  }
}

TEST_F(ResourceBounds, HundredThousandEmptyEntries) {
  Python(R"PY(
import os, sys, zipfile
with zipfile.ZipFile(os.path.join(sys.argv[1], 'many.zip'), 'w', zipfile.ZIP_STORED) as z:
    for i in range(100000):
        z.writestr(zipfile.ZipInfo('d%02d/f%06d' % (i // 1000, i), (2020, 1, 1, 0, 0, 0)), b'')
)PY");
  std::uint64_t archive_bytes = fs::file_size(C("many.zip"));
  auto listed = RunInChild([] {}, [] { CountAndWalk("C:\\many.zip"); });
  Report("100,000 empty entries, listed", listed, archive_bytes);
  EXPECT_EQ(listed.number, 0) << listed.description;
  EXPECT_LT(GrowthKb(listed), GrowthBoundKb(static_cast<long>(archive_bytes / 1024) * 8));

  fs::create_directories(C("out"));
  auto extracted = RunInChild([] {}, [] { testing_support::Extract("C:\\many.zip", "*", "C:\\out"); });
  Report("100,000 empty entries, extracted", extracted, archive_bytes);
  EXPECT_EQ(extracted.number, 0) << extracted.description;
  EXPECT_LT(GrowthKb(extracted), GrowthBoundKb(static_cast<long>(archive_bytes / 1024) * 8));
  EXPECT_TRUE(fs::exists(C("out/d99/f099999")));
  EXPECT_TRUE(fs::exists(C("out/d00/f000000")));
}

TEST_F(ResourceBounds, EntryLargerThanTheFreeSpaceIsRefused) {
  // One entry that says it holds 2^50 bytes (a ZIP64 size), far beyond any disk here.
  Python(R"PY(
import os, struct, sys, zlib
data = b'small'
extra = struct.pack('<HHQ', 1, 8, 2 ** 50)
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 0, 0, 0x5021, zlib.crc32(data), 5, 0xFFFFFFFF, 8,
                    len(extra)) + b'huge.bin' + extra + data
cd = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031e, 45, 0, 0, 0, 0x5021, zlib.crc32(data), 5, 0xFFFFFFFF,
                 8, len(extra), 0, 0, 0, 0o100644 << 16, 0) + b'huge.bin' + extra
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(cd), len(local), 0)
open(os.path.join(sys.argv[1], 'huge.zip'), 'wb').write(local + cd + end)
)PY");
  fs::create_directories(C("out"));
  auto outcome = RunInChild([] {}, [] { testing_support::Extract("C:\\huge.zip", "huge.bin", "C:\\out"); });
  EXPECT_EQ(outcome.number, common::kNotEnoughSpace) << outcome.description;
  EXPECT_NE(outcome.description.find("not enough free space"), std::string::npos) << outcome.description;
  EXPECT_NE(outcome.description.find("C:\\out\\huge.bin"), std::string::npos) << outcome.description;
  EXPECT_TRUE(fs::is_empty(C("out")));
}

}  // namespace
