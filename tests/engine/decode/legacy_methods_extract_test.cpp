// Shrink and Implode through the engine's extraction: entries written by the
// test encoders into an archive, small (decoded in memory) and large
// (streamed), extracted whole and as 7-Zip extracts them; damaged, refused
// with nothing left.

#include <gtest/gtest.h>

#include <map>

#include "common/failure.h"
#include "engine/unzip_control.h"
#include "tests/engine/decode/decoder_test_support.h"
#include "tests/engine/decode/implode_encoder.h"
#include "tests/engine/decode/shrink_encoder.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Each line of streams.txt: entry name, method, flags; the entry's plain
// bytes in NAME.plain and its stream in NAME.stream.
constexpr char kWriteArchive[] = R"PY(
body, cd, count = b'', b'', 0
for line in open('streams.txt'):
    name, method, flags = line.split()
    data = open(name + '.plain', 'rb').read()
    packed = open(name + '.stream', 'rb').read()
    fields = dict(method=int(method), flags=int(flags), crc=zlib.crc32(data), usize=len(data))
    cd += central(name.encode(), len(body), packed, **fields)
    body += local(name.encode(), packed, **fields)
    count += 1
open('legacy.zip', 'wb').write(body + cd + end(count, len(cd), len(body)))
)PY";

// Maps each file name found directly in dir to its contents, so two folders compare by names and
// bytes at once.
std::map<std::string, std::string> Files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::directory_iterator(dir)) files[item.path().filename().string()] = ReadFile(item.path());
  return files;
}

TEST(LegacyMethodsExtract, ShrinkAndImplodeSmallLargeAndDamaged) {
  testing_support::TempDrives drives;
  const fs::path root = drives.Root('C');
  const std::string small = decoder_testing::SampleData(2000, 31);
  const std::string large = decoder_testing::SampleData(3 << 19, 32);
  std::map<std::string, std::string> expected;
  std::string listing;
  auto add = [&](const std::string& name, int method, int flags, const std::string& data, std::string stream,
                 bool damaged) {
    // A damaged stream has 16 bytes from its middle XORed with 0x5A while its .plain file keeps
    // the true bytes, so the archive's CRC and size still describe good data; damaged entries stay
    // out of expected, since nothing may be extracted for them.
    if (damaged) {
      for (std::size_t p = stream.size() / 2; p < stream.size() / 2 + 16; ++p) stream[p] ^= 0x5A;
    } else {
      expected[name] = data;
    }
    WriteFile(root / (name + ".plain"), data);
    WriteFile(root / (name + ".stream"), stream);
    // One line per entry, in the form kWriteArchive splits into name, method and flags.
    listing += name + " " + std::to_string(method) + " " + std::to_string(flags) + "\n";
  };
  for (const std::string* data : {&small, &large}) {
    const std::string size = data == &small ? "small" : "large";
    add("shrink-" + size, 1, 0, *data, decoder_testing::Shrink(*data), false);
    // Method 6 with flag values 0, 2, 4 and 6, the same four kinds the Implode decoder tests
    // cover.
    for (int flags : {0, 2, 4, 6}) {
      add("implode" + std::to_string(flags) + "-" + size, 6, flags, *data, decoder_testing::Implode(*data, flags),
          false);
    }
  }
  add("shrink-damaged", 1, 0, large, decoder_testing::Shrink(large), true);
  add("implode-damaged", 6, 6, large, decoder_testing::Implode(large, 6), true);
  WriteFile(root / "streams.txt", listing);
  // The script reads streams.txt and the .plain and .stream files by relative names and writes
  // legacy.zip beside them, which the extraction then opens as C:\legacy.zip.
  unzip_testing::RawZip(kWriteArchive, root);

  fs::create_directories(root / "out");
  engine::UnzipControl control;
  // Maps each entry name to its failure number, filled by the callback for every entry that fails.
  std::map<std::string, int> failed;
  testing_support::ExtractEach(control, "C:\\legacy.zip", "C:\\out", false, {},
                               [&](const std::string& name, const common::Failure& failure) {
                                 failed[name] = failure.number();
                               });
  // Exactly the two damaged entries fail, both with kBadEntryData; any other failure, or a damaged
  // entry that gets through, changes the map.
  EXPECT_EQ(failed, (std::map<std::string, int>{{"implode-damaged", common::kBadEntryData},
                                                {"shrink-damaged", common::kBadEntryData}}));
  // The output folder holds exactly the good entries with their plain bytes, so a failed entry
  // leaves no file under its name.
  EXPECT_TRUE(Files(root / "out") == expected);
  EXPECT_TRUE(testing_support::Leftovers(root / "out").empty());

  // 7-Zip reads the same bytes out of the good entries.
  unzip_testing::Shell("7zz x -y -oby-7z legacy.zip shrink-small shrink-large 'implode*-small' 'implode*-large' "
                       ">/dev/null",
                       root);
  // The quoted patterns match every good entry and neither damaged one, so 7-Zip's folder must
  // equal the same expected map.
  EXPECT_TRUE(Files(root / "by-7z") == expected);
}

}  // namespace
