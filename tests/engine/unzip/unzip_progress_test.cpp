// The unzip side's progress hook: a count starts it at nothing of every
// entry's plain size, extractions add to it as they go, large entries while
// they stream, and small ones are told of in steps rather than one by one.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

using Report = std::pair<std::uint64_t, std::uint64_t>;  // done, total

// 400 small entries of 1,000 bytes, a directory, then two of 3 MiB that stream
// (stored noise, deflated text).
constexpr char kMake[] = R"PY(
import os
text = b''.join(b'line %d of the text\n' % k for k in range(200000))
with zipfile.ZipFile('progress.zip', 'w') as z:
    for k in range(400):
        z.writestr('small/f%03d.txt' % k, bytes([65 + k % 26]) * 1000)
    z.writestr('empty/', b'')
    z.writestr(zipfile.ZipInfo('big-stored.bin'), os.urandom(3 << 20), zipfile.ZIP_STORED)
    z.writestr(zipfile.ZipInfo('big-deflated.txt'), text[:3 << 20], zipfile.ZIP_DEFLATED)
)PY";
constexpr std::uint64_t kSmall = 400 * 1000;
constexpr std::uint64_t kTotal = kSmall + 2 * (3u << 20);

class UnzipProgressTest : public ::testing::Test {
 protected:
  UnzipProgressTest() {
    unzip_testing::Python(kMake, drives_.Root('C'));
    std::filesystem::create_directory(drives_.Root('C') / "out");
  }
  testing_support::TempDrives drives_;
};

TEST_F(UnzipProgressTest, ReportsClimbFromTheCountThroughEveryExtraction) {
  engine::UnzipControl control;
  std::vector<Report> reports;
  control.setProgress([&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
  // How many reports had come before each extraction, by entry.
  std::vector<size_t> before_entry;
  testing_support::ExtractEach(control, "C:\\progress.zip", "C:\\out", false,
                               [&](int) { before_entry.push_back(reports.size()); });
  ASSERT_EQ(before_entry.size(), 403u);

  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), Report(0, kTotal));
  for (size_t i = 1; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, kTotal);
    EXPECT_GE(reports[i].first, reports[i - 1].first);
  }
  // Within one step (a 256th of the total) of the end.
  EXPECT_LE(reports.back().first, kTotal);
  EXPECT_GE(reports.back().first, kTotal - kTotal / 256);
  // The 400 small entries are a few steps, not 400 calls.
  EXPECT_LT(before_entry[401] - before_entry[0], 10u);
  // Each large entry is heard of while it streams, not only once it is done.
  for (size_t entry : {401u, 402u}) {
    const size_t first = before_entry[entry];
    const size_t last = entry + 1 < before_entry.size() ? before_entry[entry + 1] : reports.size();
    EXPECT_GE(last - first, 2u) << "entry " << entry;
  }
}

TEST_F(UnzipProgressTest, ACountStartsOverAndAnEmptyHookIsNotCalled) {
  engine::UnzipControl control;
  std::vector<Report> reports;
  control.setProgress([&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
  testing_support::ExtractEach(control, "C:\\progress.zip", "C:\\out");
  reports.clear();
  control.setArchivePath("C:\\progress.zip");
  control.setRequest(engine::kUnzipCount);
  EXPECT_EQ(reports, std::vector<Report>{Report(0, kTotal)});

  control.setProgress({});
  testing_support::ExtractEach(control, "C:\\progress.zip", "C:\\out");
  EXPECT_EQ(reports.size(), 1u);
}

// A large entry through each decoder, and encrypted, is counted once: the
// reports never pass its size and end at it.
struct DecodedCase {
  const char* label;
  std::string make;  // a shell command, in a directory holding big.txt, that writes d.zip
};

class UnzipDecodedProgressTest : public ::testing::TestWithParam<DecodedCase> {};

constexpr std::uint64_t kBig = 3u << 20;

TEST_P(UnzipDecodedProgressTest, ALargeEntryIsCountedOnce) {
  testing_support::TempDrives drives;
  const auto root = drives.Root('C');
  unzip_testing::Python(R"PY(
open('big.txt', 'wb').write(b''.join(b'row %d of the text, and more words\n' % k for k in range(200000))[:3 << 20])
)PY", root);
  unzip_testing::Shell(GetParam().make, root);
  std::filesystem::create_directory(root / "out");
  engine::UnzipControl control;
  control.setPassword("pw");
  std::vector<Report> reports;
  control.setProgress([&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
  testing_support::ExtractEach(control, "C:\\d.zip", "C:\\out");
  ASSERT_FALSE(reports.empty());
  for (const Report& report : reports) {
    EXPECT_EQ(report.second, kBig);
    EXPECT_LE(report.first, kBig);
  }
  EXPECT_GE(reports.back().first, kBig - kBig / 256);
  EXPECT_EQ(std::filesystem::file_size(root / "out" / "big.txt"), kBig);
}

constexpr char kRaw[] =
    "python3 -c \"import zipfile,zlib,struct,lzma,subprocess\n"
    "d=open('big.txt','rb').read()\n"
    "packs={93:lambda d: subprocess.run(['zstd','-q','-c'],input=d,capture_output=True).stdout,"
    "95:lambda d: lzma.compress(d, format=lzma.FORMAT_XZ)}\n"
    "m=int(open('method').read()); p=packs[m](d); c=zlib.crc32(d)\n"
    "h=lambda sig: struct.pack('<IHHHHHIIIHH',sig,20,0,m,0,0x5021,c,len(p),len(d),7,0)\n"
    "loc=h(0x04034b50)+b'big.txt'+p\n"
    "cen=struct.pack('<IHHHHHHIIIHHHHHII',0x02014b50,0x0314,20,0,m,0,0x5021,c,len(p),len(d),7,0,0,0,0,0o100644<<16,0)+b'big.txt'\n"
    "open('d.zip','wb').write(loc+cen+struct.pack('<IHHHHIIH',0x06054b50,0,0,1,1,len(cen),len(loc),0))\"";

INSTANTIATE_TEST_SUITE_P(
    Methods, UnzipDecodedProgressTest,
    ::testing::Values(
        DecodedCase{"BZip2", "python3 -c \"import zipfile; zipfile.ZipFile('d.zip','w',zipfile.ZIP_BZIP2).write('big.txt')\""},
        DecodedCase{"LZMA", "python3 -c \"import zipfile; zipfile.ZipFile('d.zip','w',zipfile.ZIP_LZMA).write('big.txt')\""},
        DecodedCase{"PPMd", "7zz a -tzip -mm=PPMd d.zip big.txt >/dev/null"},
        DecodedCase{"Deflate64", "7zz a -tzip -mm=Deflate64 d.zip big.txt >/dev/null"},
        DecodedCase{"Zstandard", std::string("echo 93 > method && ").append(kRaw)},
        DecodedCase{"XZ", std::string("echo 95 > method && ").append(kRaw)},
        DecodedCase{"ZipCrypto", "zip -q -P pw d.zip big.txt"},
        DecodedCase{"AES", "7zz a -tzip -ppw -mem=AES256 d.zip big.txt >/dev/null"}),
    [](const ::testing::TestParamInfo<DecodedCase>& row) { return std::string(row.param.label); });

}  // namespace
