// Extractions that fail midway (the destination turning read-only, the disk
// filling, damaged data after good entries) report a failure, keep every entry
// already written whole and correct, and leave no partial file under a final
// name, nor in place of a file that was there before.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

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
using testing_support::ExtractEach;
using testing_support::ReadFile;
using testing_support::WriteFile;

class ExtractFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    contents_ = {{"a.txt", "first entry\n"},
                 {"b/c.txt", std::string(3000, 'c')},
                 {"big.bin", fault_testing::MixedBytes(3 * 1024 * 1024 / 2, 7)},
                 {"d.txt", "after the big one\n"}};
    for (const auto& [name, data] : contents_) WriteFile(C("src/" + name), data);
    auto made = testing_support::Run("zip -q -X ../e.zip a.txt b/c.txt big.bin d.txt", C("src"));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    fs::create_directories(C("out"));
  }
  fs::path C(const std::string& rest) const { return drives_.Root('C') / rest; }

  // The first `count` entries are in out/ whole; `absent` entries are not.
  void ExpectWritten(const std::vector<std::string>& whole, const std::vector<std::string>& absent,
                     const std::string& why) {
    for (const auto& name : whole) {
      EXPECT_EQ(ReadFile(C("out/" + name)), contents_[name]) << why << ": " << name;
    }
    for (const auto& name : absent) EXPECT_FALSE(fs::exists(C("out/" + name))) << why << ": " << name;
    EXPECT_EQ(fault_testing::Leftovers(C("out")), std::vector<std::string>{}) << why;
  }

  testing_support::TempDrives drives_;
  std::map<std::string, std::string> contents_;
};

TEST_F(ExtractFaults, DestinationTurnsReadOnlyPartway) {
  const fs::path out = C("out");
  auto outcome = RunInChild(
      [] {
        // Root writes anywhere whatever the mode; the child gives that power up.
        if (geteuid() == 0) fault_testing::DropFileModeOverride();
      },
      [out] {
        ExtractEach("C:\\e.zip", "C:\\out", [out](int i) {
          if (i == 2) chmod(out.c_str(), 0555);
        });
      });
  chmod(out.c_str(), 0755);
  ASSERT_NE(outcome.number, -2) << "cannot drop root's file powers here: " << outcome.description;
  EXPECT_EQ(outcome.number, common::kPermissionDenied) << outcome.description;
  EXPECT_NE(outcome.description.find("C:\\out\\big.bin"), std::string::npos) << outcome.description;
  ExpectWritten({"a.txt", "b/c.txt"}, {"big.bin", "d.txt"}, "read-only");
}

TEST_F(ExtractFaults, DiskFillsPartwayAndTheOldFileStays) {
  // A file of that name was there before: a failed extraction must not leave
  // it half replaced.
  WriteFile(C("out/big.bin"), "the good old file\n");
  auto outcome = RunInChild([] { fault_testing::LimitFileSize(256 * 1024); },
                            [] { ExtractEach("C:\\e.zip", "C:\\out"); });
  EXPECT_EQ(outcome.number, common::kDiskFull) << outcome.description;
  EXPECT_NE(outcome.description.find("C:\\out\\big.bin"), std::string::npos) << outcome.description;
  ExpectWritten({"a.txt", "b/c.txt"}, {"d.txt"}, "disk full");
  EXPECT_EQ(ReadFile(C("out/big.bin")), "the good old file\n");
}

TEST_F(ExtractFaults, DiskFillsWhileASmallNewFileIsWritten) {
  // A small entry is written under its own name when nothing is there: the
  // part written must go again.
  auto outcome = RunInChild([] { fault_testing::LimitFileSize(2048); },
                            [] { ExtractEach("C:\\e.zip", "C:\\out"); });
  EXPECT_EQ(outcome.number, common::kDiskFull) << outcome.description;
  EXPECT_NE(outcome.description.find("C:\\out\\b\\c.txt"), std::string::npos) << outcome.description;
  ExpectWritten({"a.txt"}, {"b/c.txt", "big.bin", "d.txt"}, "disk full");
}

TEST_F(ExtractFaults, DamagedEntryAfterGoodOnes) {
  // Each case damages big.bin's stored bytes (or its recorded facts); the
  // entries before it extract, it fails, and the walk goes on past it.
  const struct {
    const char* what;
    const char* python;  // edits `info` (central record) or `raw` (stored bytes) of big.bin
  } cases[] = {
      {"a byte late in the data", "raw[len(raw) * 9 // 10] ^= 0x55"},
      {"the data cut short", "raw[len(raw) // 2:] = bytes(len(raw) - len(raw) // 2)"},
      {"a wrong CRC", "info.CRC ^= 1"},
      {"a smaller size", "info.file_size -= 1000"},
      {"a larger size", "info.file_size += 1000"},
  };
  for (const auto& c : cases) {
    // Rewrite e.zip with big.bin deflated and damaged as told.
    std::string script = std::string(R"PY(
import struct, sys, zipfile
src = zipfile.ZipFile(sys.argv[1])
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as out:
    for info in src.infolist():
        out.writestr(info, src.read(info.filename), zipfile.ZIP_DEFLATED)
data = bytearray(open(sys.argv[2], 'rb').read())
info = zipfile.ZipFile(sys.argv[2]).getinfo('big.bin')
name_size, extra_size = struct.unpack_from('<HH', data, info.header_offset + 26)
start = info.header_offset + 30 + name_size + extra_size
raw = bytearray(data[start:start + info.compress_size])
)PY") + c.python + R"PY(
data[start:start + info.compress_size] = raw
# The central record of big.bin gets the (possibly changed) CRC and size.
at = struct.unpack_from('<I', data, data.rfind(b'PK\x05\x06') + 16)[0]
while data[at + 46:at + 46 + 7] != b'big.bin':
    n, m, k = struct.unpack_from('<HHH', data, at + 28)
    at += 46 + n + m + k
struct.pack_into('<I', data, at + 16, info.CRC & 0xffffffff)
struct.pack_into('<I', data, at + 24, info.file_size)
open(sys.argv[2], 'wb').write(bytes(data))
)PY";
    auto made = testing_support::RunPython(script, testing_support::ShellQuote(C("e.zip").string()) + " " +
                                                       testing_support::ShellQuote(C("bad.zip").string()));
    ASSERT_EQ(made.exit_code, 0) << c.what << ": " << made.output;
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));

    engine::UnzipControl control;
    std::map<std::string, int> failures;
    ASSERT_NO_THROW(ExtractEach(control, "C:\\bad.zip", "C:\\out", false, {},
                                [&](const std::string& name, const common::Failure& failure) {
                                  failures[name] = failure.number();
                                }))
        << c.what;
    EXPECT_EQ(failures, (std::map<std::string, int>{{"big.bin", common::kBadEntryData}})) << c.what;
    ExpectWritten({"a.txt", "b/c.txt", "d.txt"}, {"big.bin"}, c.what);
  }
}

}  // namespace
