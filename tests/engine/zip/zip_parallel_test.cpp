// Adds whose files are deflated ahead on worker threads: the archive must
// still list them in name order, store each with the method that suits it
// (stored when deflate does not shrink it), hold the exact bytes, and replace
// entries whose old method differs from the new one.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "engine/write/parallel_deflate.h"
#include "tests/engine/zip/zip_test_support.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ShellQuote;
using testing_support::WriteFile;
using zip_testing::Add;
using zip_testing::Names;

// Entry name, method and whether its bytes equal the file under `root`, one line each.
constexpr const char* kReadBack =
    "import os, sys, zipfile\n"
    "z = zipfile.ZipFile(sys.argv[1])\n"
    "assert z.testzip() is None\n"
    "for i in z.infolist():\n"
    "    same = z.read(i) == open(os.path.join(sys.argv[2], i.filename), 'rb').read()\n"
    "    print(i.filename, i.compress_type, 'same' if same else 'DIFFERENT')\n";

class ZipParallel : public ::testing::Test {
 protected:
  fs::path C(const std::string& rest) const { return drives_.Root('C') / rest; }
  std::string ReadBack(const std::string& archive) {
    auto result = testing_support::RunPython(
        kReadBack, ShellQuote(C(archive).string()) + " " + ShellQuote(drives_.Root('C').string()));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result.output;
  }
  void ExpectUnzipTestPasses(const std::string& archive) {
    auto tested = testing_support::Run("unzip -tq " + ShellQuote(C(archive).string()), drives_.Root('C'));
    EXPECT_EQ(tested.exit_code, 0) << tested.output;
  }
  testing_support::TempDrives drives_;
};

TEST_F(ZipParallel, ManyFilesKeepTheirOrderMethodAndBytes) {
  // Far more files than workers, of every kind, with one large enough to be
  // streamed sitting among them.
  std::ostringstream expected;
  std::vector<std::string> names;
  for (int k = 0; k < 600; ++k) {
    char name[32];
    std::snprintf(name, sizeof(name), "data/f%04d.bin", k);
    std::string bytes;
    int method = 8;
    switch (k % 4) {
      case 0: bytes = std::string(static_cast<size_t>(k) * 37 + 50, static_cast<char>('a' + k % 26)); break;
      case 1: bytes = zip_testing::Bytes(static_cast<size_t>(k) * 53 + 1, static_cast<unsigned>(k)); method = 0; break;
      case 2: bytes = ""; method = 0; break;
      case 3: bytes = "x"; method = 0; break;
    }
    if (k == 300) {
      bytes = std::string(1 << 20, 'z') + zip_testing::Bytes(engine::kWholeFileLimit, 7);
      method = 8;
    }
    WriteFile(C(name), bytes);
    names.push_back(name);
    expected << name << " " << method << " same\n";
  }
  Add("C:\\out.zip", "C:\\data\\*.*");
  EXPECT_EQ(Names(C("out.zip")), names);
  EXPECT_EQ(ReadBack("out.zip"), expected.str());
  ExpectUnzipTestPasses("out.zip");
}

TEST_F(ZipParallel, ReplacedEntriesTakeTheNewFilesMethod) {
  // The old entries, stored (-0) or deflated (-9), are replaced by files that
  // keep or change the method, each way.
  WriteFile(C("d/text.txt"), std::string(20000, 't'));
  WriteFile(C("d/noise.bin"), zip_testing::Bytes(20000, 3));
  WriteFile(C("d/same.txt"), zip_testing::Bytes(3000, 5));
  WriteFile(C("d/was.txt"), std::string(3000, 'w'));
  WriteFile(C("d/large.bin"), std::string(1000, 'l'));
  auto made = testing_support::Run(
      "zip -q -0 z.zip d/text.txt d/same.txt d/large.bin && zip -q -9 z.zip d/noise.bin d/was.txt",
                                   drives_.Root('C'));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  WriteFile(C("d/text.txt"), zip_testing::Bytes(30000, 4));
  WriteFile(C("d/noise.bin"), std::string(30000, 'n'));
  WriteFile(C("d/same.txt"), std::string(3000, 's'));
  WriteFile(C("d/was.txt"), zip_testing::Bytes(3000, 6));
  WriteFile(C("d/large.bin"), zip_testing::Bytes(engine::kWholeFileLimit + 1, 8));  // streamed
  Add("C:\\z.zip", "C:\\d\\*.*");
  EXPECT_EQ(ReadBack("z.zip"),
            "d/text.txt 0 same\n"
            "d/same.txt 8 same\n"
            "d/large.bin 0 same\n"
            "d/noise.bin 8 same\n"
            "d/was.txt 0 same\n");
  ExpectUnzipTestPasses("z.zip");
}

// A file streamed because of its size is judged by its start; when the start
// deflates a little and the rest not at all, the whole comes out larger
// deflated, and it is stored after all.
TEST_F(ZipParallel, StreamedFileThatDeflateGrowsIsStored) {
  std::string bytes = zip_testing::Bytes(engine::kWholeFileLimit + (1 << 20), 11);
  std::fill(bytes.begin() + 1000, bytes.begin() + 3000, 'z');  // a start that shrinks by about 2 KB
  WriteFile(C("d/grows.bin"), bytes);
  Add("C:\\z.zip", "C:\\d\\grows.bin");
  EXPECT_EQ(ReadBack("z.zip"), "d/grows.bin 0 same\n");
  ExpectUnzipTestPasses("z.zip");
}

}  // namespace
