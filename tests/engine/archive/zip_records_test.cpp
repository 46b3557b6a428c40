// Central records past 4 GiB: a new entry's, and kept ones whose offset
// outgrows its 32-bit field, with and without a ZIP64 field already there.
// The archive is sparse, all but its central directory a hole, and is read
// back by Python's zipfile and the engine's own reader.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/archive/central_directory.h"
#include "engine/archive/zip_records.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"

namespace {

namespace fs = std::filesystem;
using engine::NewEntry;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A kept record as Info-ZIP writes one: the timestamp and Unix owner fields, and a comment.
std::string InfoZipRecord(const std::string& name, std::uint64_t offset) {
  std::string record;
  NewEntry entry;
  entry.name = name;
  entry.plain_size = entry.packed_size = 4;
  entry.local_offset = offset;
  entry.mtime = 1600000000;
  engine::AppendCentralRecord(record, entry);
  std::string ux;
  engine::PutLe16(ux, 0x7875);
  engine::PutLe16(ux, 11);
  ux += std::string("\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00", 11);
  record += ux + "note";
  const std::uint16_t extra = engine::GetLe16(record.data() + 30) + 15;
  record[30] = static_cast<char>(extra);
  record[31] = static_cast<char>(extra >> 8);
  record[32] = 4;  // the comment's length
  return record;
}

TEST(ZipRecords, OffsetsAndSizesPastFourGibibytes) {
  testing_support::TempDrives drives;
  const fs::path archive = drives.Root('C') / "sparse.zip";

  std::string records;
  NewEntry big;  // a new entry larger than 4 GiB, near the start
  big.name = "big.bin";
  big.plain_size = 5 * kGiB;
  big.packed_size = 4 * kGiB + 600;
  big.local_offset = 1000;
  big.method = engine::kMethodDeflated;
  engine::AppendCentralRecord(records, big);

  NewEntry late;  // a new entry past 4 GiB
  late.name = "late.txt";
  late.plain_size = late.packed_size = 10;
  late.local_offset = 5 * kGiB;
  engine::AppendCentralRecord(records, late);

  // Kept records moved past 4 GiB: one with no ZIP64 field, one whose field
  // holds a size already (the offset goes in after it).
  std::size_t at = records.size();
  records += InfoZipRecord("kept.txt", 300);
  ASSERT_TRUE(engine::SetCentralOffset(records, at, 5 * kGiB + 1000));
  NewEntry sized;
  sized.name = "sized.bin";
  sized.plain_size = 6 * kGiB;
  sized.packed_size = 20;
  sized.local_offset = 400;
  sized.mtime = 1600000000;
  at = records.size();
  engine::AppendCentralRecord(records, sized);
  ASSERT_TRUE(engine::SetCentralOffset(records, at, 5 * kGiB + 2000));
  // And one moved back under 4 GiB keeps its form.
  at = records.size();
  engine::AppendCentralRecord(records, late);
  ASSERT_TRUE(engine::SetCentralOffset(records, at, 100));
  // One of exactly 4 GiB - 1 bytes without a ZIP64 field, as Info-ZIP writes
  // it: its new field must carry that size before the offset.
  at = records.size();
  records += InfoZipRecord("at-limit.bin", 500);
  engine::SetLe32(records.data() + at + 24, 0xFFFFFFFF);
  ASSERT_TRUE(engine::SetCentralOffset(records, at, 5 * kGiB + 3000));

  const std::uint64_t start = 5 * kGiB + 4000;
  const std::uint64_t size = records.size();
  engine::AppendEndRecords(records, 6, start, size, "end comment");
  {
    int fd = open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, records.data(), records.size(), static_cast<off_t>(start)),
              static_cast<ssize_t>(records.size()));
    close(fd);
  }

  auto listed = testing_support::RunPython(
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "print(z.comment.decode())\n"
      "for i in z.infolist(): print(i.filename, i.header_offset, i.file_size, i.compress_size, i.comment.decode())\n",
      testing_support::ShellQuote(archive.string()));
  EXPECT_EQ(listed.output,
            "end comment\n"
            "big.bin 1000 5368709120 4294967896 \n"
            "late.txt 5368709120 10 10 \n"
            "kept.txt 5368710120 4 4 note\n"
            "sized.bin 5368711120 6442450944 20 \n"
            "late.txt 100 10 10 \n"
            "at-limit.bin 5368712120 4294967295 4 note\n");

  engine::CentralDirectory directory = engine::ReadCentralDirectory(archive);
  ASSERT_EQ(directory.entries.size(), 6u);
  EXPECT_EQ(directory.entries[2].local_offset, 5 * kGiB + 1000);
  EXPECT_TRUE(directory.entries[2].has_unix_mtime);
  EXPECT_EQ(directory.entries[3].plain_size, 6 * kGiB);
  EXPECT_EQ(directory.entries[3].local_offset, 5 * kGiB + 2000);
  EXPECT_EQ(directory.entries[5].plain_size, 0xFFFFFFFFu);
  EXPECT_EQ(directory.entries[5].local_offset, 5 * kGiB + 3000);
  EXPECT_EQ(directory.central_start, start);
  EXPECT_EQ(directory.central_size, size);
}

}  // namespace
