// Archives split over several files by Info-ZIP's `zip -s`: the parts
// (.z01, .z02 ... and the .zip last) read as one, an entry whose data runs
// from one part into the next included; a missing part is named; an add is
// refused and leaves every part as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/failure.h"
#include "engine/unzip_control.h"
#include "tests/support/archive_maker.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FilesBelow;
using testing_support::ReadFile;
using unzip_testing::Python;
using unzip_testing::Shell;

// 150,000 bytes that do not compress run over three 64 KiB parts; the text
// is deflated; the next file starts in one part and ends in another; the
// last, over a mebibyte, is streamed across a score of parts.
constexpr char kMakeFiles[] = R"PY(
import random
r = random.Random(21)
open('big.bin', 'wb').write(r.randbytes(150000))
open('notes.txt', 'w').write(''.join('line %d of the notes\n' % i for i in range(4000)))
open('tail.bin', 'wb').write(r.randbytes(40000))
open('streamed.bin', 'wb').write(r.randbytes(1200000))
)PY";

const std::vector<std::string> kNames = {"big.bin", "notes.txt", "tail.bin", "streamed.bin"};

// ".z01", ".z02" ... ".z10" ...
std::string PartExtension(int number) {
  char text[16];
  std::snprintf(text, sizeof text, ".z%02d", number);
  return text;
}

class UnzipSplitArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(C("files"));
    Python(kMakeFiles, C("files"));
    for (const std::string& name : kNames) originals_[name] = ReadFile(C("files") / name);
  }

  fs::path C(const std::string& rest = "") const { return drives_.Root('C') / rest; }

  // `zip -s 64k` (with `options`) of the files into C:\<stem>.zip; the parts it wrote, last one last.
  std::vector<fs::path> Split(const std::string& stem, const std::string& options = "") {
    Shell("zip -q -s 64k " + options + " ../" + stem + ".zip big.bin notes.txt tail.bin streamed.bin", C("files"));
    std::vector<fs::path> parts;
    for (int k = 1; fs::exists(C(stem + PartExtension(k))); ++k) parts.push_back(C(stem + PartExtension(k)));
    parts.push_back(C(stem + ".zip"));
    return parts;
  }

  testing_support::TempDrives drives_;
  std::map<std::string, std::string> originals_;
};

// Listed as the main window lists it, and extracted byte for byte, as 7-Zip
// extracts it; with ZIP64 records too, and with the names in upper case.
TEST_F(UnzipSplitArchiveTest, PartsReadAsOneArchive) {
  const struct {
    const char* stem;
    const char* options;
    bool upper_case;  // A.ZIP, A.Z01...
  } cases[] = {{"plain", "", false}, {"zip64", "-fz", false}, {"upper", "", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    std::vector<fs::path> parts = Split(c.stem, c.options);
    ASSERT_GE(parts.size(), 20u);
    // The first part starts with the split archive's marker.
    EXPECT_EQ(ReadFile(parts[0]).substr(0, 4), std::string("PK\x07\x08", 4));
    std::string archive = std::string(c.stem) + ".zip";
    if (c.upper_case) {
      for (fs::path& part : parts) {
        std::string extension = part.extension().string();
        for (char& ch : extension) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        fs::path renamed = part;
        renamed.replace_extension(extension);
        fs::rename(part, renamed);
        part = renamed;
      }
      archive = std::string(c.stem) + ".ZIP";
    }

    engine::UnzipControl control;
    control.setArchivePath("C:\\" + archive);
    control.setRequest(engine::kUnzipCount);
    ASSERT_EQ(control.resultCode(), 0) << control.resultText();
    ASSERT_EQ(control.entryCount(), 4);
    EXPECT_FALSE(control.recovered());
    std::vector<std::string> listed;
    for (int k = 0; k < 4; ++k) {
      control.setRequest(engine::kUnzipNext);
      listed.push_back(control.entryName());
      EXPECT_EQ(control.plainSize(), static_cast<std::int64_t>(originals_[listed.back()].size()));
    }
    EXPECT_EQ(listed, kNames);

    const std::string out = std::string("out-") + c.stem;
    fs::create_directories(C(out));
    ASSERT_NO_THROW(testing_support::ExtractEach(control, "C:\\" + archive, "C:\\" + out));
    EXPECT_EQ(FilesBelow(C(out)), originals_);
    Shell("7zz x -y -oby-7z-" + std::string(c.stem) + " " + archive + " >/dev/null", C());
    EXPECT_EQ(FilesBelow(C("by-7z-" + std::string(c.stem))), originals_);
  }
}

// Without one of its parts the archive is refused, as unreadable, and the
// part named; that is no damaged archive to recover entries from.
TEST_F(UnzipSplitArchiveTest, MissingPartIsNamed) {
  const std::vector<fs::path> parts = Split("a");
  for (const fs::path& missing : {parts[1], parts[0], parts[parts.size() - 2]}) {
    SCOPED_TRACE(missing.filename().string());
    fs::rename(missing, C("aside"));
    engine::UnzipControl control;
    control.setArchivePath("C:\\a.zip");
    control.setRequest(engine::kUnzipCount);
    EXPECT_EQ(control.resultCode(), common::kNotAnArchive);
    EXPECT_EQ(control.entryCount(), 0);
    EXPECT_EQ(control.resultText(), "This is not a readable ZIP archive: it is split over several files, and its part " +
                                        missing.filename().string() + " is missing");
    std::string description;
    EXPECT_EQ(testing_support::ExtractFailure("C:\\a.zip", "*", "C:\\out", true, &description),
              common::kNotAnArchive);
    EXPECT_NE(description.find(missing.filename().string() + " is missing"), std::string::npos) << description;
    EXPECT_FALSE(fs::exists(C("out")) && !fs::is_empty(C("out")));
    fs::rename(C("aside"), missing);
  }
}

// An add refuses a split archive before it writes anything.
TEST_F(UnzipSplitArchiveTest, AddIsRefusedAndPartsStayAsTheyWere) {
  const std::vector<fs::path> parts = Split("a");
  std::vector<std::string> before;
  for (const fs::path& part : parts) before.push_back(ReadFile(part));
  testing_support::WriteFile(C("added.txt"), "added");
  try {
    testing_support::Add("C:\\a.zip", "C:\\added.txt");
    ADD_FAILURE() << "the add went through";
  } catch (const common::Failure& failure) {
    EXPECT_EQ(failure.number(), common::kNotAnArchive);
    EXPECT_EQ(failure.description(),
              "Cannot add to C:\\a.zip: it is split over several files, and a split archive cannot be changed. "
              "Nothing was added; its entries may still be extracted.");
  }
  for (std::size_t k = 0; k < parts.size(); ++k) EXPECT_EQ(ReadFile(parts[k]), before[k]) << parts[k];
  std::vector<std::string> names, expected = {"added.txt", "files"};
  for (const fs::path& part : parts) expected.push_back(part.filename().string());
  for (const auto& entry : fs::directory_iterator(C())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

}  // namespace
