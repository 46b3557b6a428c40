// Extractions that fail midway (the destination turning read-only, the disk
// filling, damaged data after good entries) report a failure, keep every entry
// already written whole and correct, and leave no partial file under a final
// name, nor in place of a file that was there before. One killed midway
// leaves no file at all for the entry it was writing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "common/failure.h"
#include "common/path_text.h"
#include "engine/unzip_control.h"
#include "tests/engine/faults/fault_support.h"
#include "tests/support/child_process.h"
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

// Files are written unnamed where the file system allows it, and under a
// temporary name where it refuses: each fault is tried both ways.
const struct {
  const char* form;
  bool refuse_unnamed;
} kForms[] = {{"unnamed files", false}, {"named temporary files", true}};

void RefuseUnnamedFilesIf(bool refuse) {
  if (refuse) testing_support::RefuseUnnamedFiles();
}

TEST_F(ExtractFaults, DestinationTurnsReadOnlyPartway) {
  const fs::path out = C("out");
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.form);
    fs::remove_all(out);
    fs::create_directories(out);
    auto outcome = RunInChild(
        [&] {
          RefuseUnnamedFilesIf(form.refuse_unnamed);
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
}

TEST_F(ExtractFaults, DiskFillsPartwayAndTheOldFileStays) {
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.form);
    fs::remove_all(C("out"));
    // A file of that name was there before: a failed extraction must not leave
    // it half replaced.
    WriteFile(C("out/big.bin"), "the good old file\n");
    auto outcome = RunInChild(
        [&] {
          RefuseUnnamedFilesIf(form.refuse_unnamed);
          fault_testing::LimitFileSize(256 * 1024);
        },
        [] { ExtractEach("C:\\e.zip", "C:\\out"); });
    EXPECT_EQ(outcome.number, common::kDiskFull) << outcome.description;
    EXPECT_NE(outcome.description.find("C:\\out\\big.bin"), std::string::npos) << outcome.description;
    ExpectWritten({"a.txt", "b/c.txt"}, {"d.txt"}, "disk full");
    EXPECT_EQ(ReadFile(C("out/big.bin")), "the good old file\n");
  }
}

TEST_F(ExtractFaults, DiskFillsWhileASmallNewFileIsWritten) {
  // Where a small checked entry is written under its own name, the part
  // written must go again.
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.form);
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    auto outcome = RunInChild(
        [&] {
          RefuseUnnamedFilesIf(form.refuse_unnamed);
          fault_testing::LimitFileSize(2048);
        },
        [] { ExtractEach("C:\\e.zip", "C:\\out"); });
    EXPECT_EQ(outcome.number, common::kDiskFull) << outcome.description;
    EXPECT_NE(outcome.description.find("C:\\out\\b\\c.txt"), std::string::npos) << outcome.description;
    ExpectWritten({"a.txt"}, {"b/c.txt", "big.bin", "d.txt"}, "disk full");
  }
}

TEST_F(ExtractFaults, BothFormsReplaceWhatIsThere) {
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.form);
    fs::remove_all(C("out"));
    WriteFile(C("out/a.txt"), "old a\n");
    WriteFile(C("out/big.bin"), "old big\n");
    auto outcome = RunInChild([&] { RefuseUnnamedFilesIf(form.refuse_unnamed); },
                              [] { ExtractEach("C:\\e.zip", "C:\\out"); });
    EXPECT_EQ(outcome.number, 0) << outcome.description;
    ExpectWritten({"a.txt", "b/c.txt", "big.bin", "d.txt"}, {}, "replaced");
  }
}

TEST_F(ExtractFaults, AFileThatTakesTheNameMeanwhileStaysWhenNotReplacing) {
  // The file appears while big.bin streams, after the check that the name is
  // free: not replacing, the extraction must leave it and drop its own.
  for (const auto& form : testing_support::kNamingForms) {
    SCOPED_TRACE(form.name);
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    const fs::path taken = C("out/big.bin");
    auto outcome = RunInChild(
        [&] { testing_support::NameFilesAs(form); },
        [&] {
          engine::UnzipControl control;
          control.setProgress([&](std::uint64_t done, std::uint64_t) {
            if (done > 0 && !fs::exists(taken)) WriteFile(taken, "appeared meanwhile\n");
          });
          control.setArchivePath("C:\\e.zip");
          control.setRequest(engine::kUnzipCount);
          control.setEntrySpec(common::Quoted("big.bin"));
          control.setOverwrite(false);
          control.setTargetDir(common::Quoted("C:\\out"));
          control.setDropPaths(false);
          control.setRequest(engine::kUnzipExtract);
        });
    EXPECT_EQ(outcome.number, 0) << outcome.description;
    EXPECT_EQ(ReadFile(taken).substr(0, 64), "appeared meanwhile\n");  // enough to tell
    EXPECT_EQ(fault_testing::Leftovers(C("out")), std::vector<std::string>{});
  }
}

TEST_F(ExtractFaults, KilledInsideALargeEntryLeavesNothingBehind) {
  // Where the file system has no unnamed files, the named form may leave one.
  int probe = open(C("out").c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "the test directory's file system refuses unnamed files";
  close(probe);
  // An entry of 256 MiB, streamed; the extraction is killed once a few MiB of it are written.
  auto made = testing_support::RunPython(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.txt', 'first entry\n')
    with z.open('huge.bin', 'w', force_zip64=True) as w:
        for _ in range(256):
            w.write(bytes(1 << 20))
    z.writestr('z.txt', 'after the huge one\n')
)PY",
                                         testing_support::ShellQuote(C("kill.zip").string()));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const struct {
    const char* what;
    const char* before;  // what huge.bin held before, or null
  } cases[] = {{"a new file", nullptr}, {"a file replaced", "the good old file\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(C("out"));
    fs::create_directories(C("out"));
    if (c.before) WriteFile(C("out/huge.bin"), c.before);
    const fs::path out = C("out");
    bool killed = testing_support::KillChildWhen(
        [] { ExtractEach("C:\\kill.zip", "C:\\out"); },
        [&](int pid) { return testing_support::OpenFileBytes(pid, out) >= (4 << 20); });
    ASSERT_TRUE(killed) << "the extraction ended before it could be killed";
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(out)) {
      files[fs::relative(item.path(), out).string()] = ReadFile(item.path()).substr(0, 64);  // enough to tell
    }
    std::map<std::string, std::string> expected = {{"a.txt", "first entry\n"}};
    if (c.before) expected["huge.bin"] = c.before;
    EXPECT_EQ(files, expected);
  }
}

TEST_F(ExtractFaults, DamagedEntryAfterGoodOnes) {
  // Each case damages big.bin's stored bytes (or its recorded facts); the
  // entries before it extract, it fails, and the walk goes on past it. Facts
  // changed in the central record alone leave it disagreeing with the local
  // header, and the failure says so.
  const struct {
    const char* what;
    const char* python;  // edits `info` (central record) or `raw` (stored bytes) of big.bin
    int number;
  } cases[] = {
      {"a byte late in the data", "raw[len(raw) * 9 // 10] ^= 0x55", common::kBadEntryData},
      {"the data cut short", "raw[len(raw) // 2:] = bytes(len(raw) - len(raw) // 2)", common::kBadEntryData},
      {"a wrong CRC", "info.CRC ^= 1", common::kDamagedArchive},
      {"a smaller size", "info.file_size -= 1000", common::kDamagedArchive},
      {"a larger size", "info.file_size += 1000", common::kDamagedArchive},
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
    EXPECT_EQ(failures, (std::map<std::string, int>{{"big.bin", c.number}})) << c.what;
    ExpectWritten({"a.txt", "b/c.txt", "d.txt"}, {"big.bin"}, c.what);
  }
}

}  // namespace
