// Names stored without the UTF-8 flag, in the code pages of Windows machines
// around the world: the walk gives the names their makers typed, and the
// extraction writes them under those names.

#include <gtest/gtest.h>

#include <set>

#include "engine/archive/central_directory.h"
#include "engine/unzip_control.h"
#include "tests/support/code_page_names.h"
#include "tests/support/engine_requests.h"
#include "tests/support/temp_drives.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CodePageArchive;
using testing_support::TempDrives;

std::vector<std::string> Walk(const std::string& archive) {
  engine::UnzipControl control;
  control.setArchivePath(archive);
  control.setRequest(engine::kUnzipCount);
  EXPECT_EQ(control.resultCode(), 0);
  std::vector<std::string> names;
  for (std::int64_t i = 0; i < control.entryCount(); ++i) {
    control.setRequest(engine::kUnzipNext);
    names.push_back(control.entryName());
  }
  return names;
}

// Every file and folder below `dir`, "/" between parts, folders ending in "/".
std::set<std::string> OnDisk(const fs::path& dir) {
  std::set<std::string> found;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    found.insert(fs::relative(item.path(), dir).string() + (item.is_directory() ? "/" : ""));
  }
  return found;
}

// What the names should leave on disk: each file and folder, and the folders above them.
std::set<std::string> Expected(const std::vector<std::string>& names) {
  std::set<std::string> expected;
  for (const std::string& name : names) {
    expected.insert(name);
    for (std::size_t slash = name.find('/'); slash != std::string::npos && slash + 1 < name.size();
         slash = name.find('/', slash + 1)) {
      expected.insert(name.substr(0, slash + 1));
    }
  }
  return expected;
}

TEST(CodePageNames, ListedAndWrittenAsTheirMakersTypedThem) {
  TempDrives drives;
  for (const CodePageArchive& archive : testing_support::CodePageArchives()) {
    SCOPED_TRACE(archive.label);
    const std::string path = "C:\\" + archive.label + ".zip";
    testing_support::WriteCodePageArchive(archive, drives.Native(path));
    EXPECT_EQ(Walk(path), archive.Shown());

    const std::string target = "C:\\out-" + archive.label;
    fs::create_directory(drives.Native(target));
    testing_support::ExtractEach(path, target);
    EXPECT_EQ(OnDisk(drives.Native(target)), Expected(archive.Shown()));
    for (std::size_t i = 0; i < archive.Shown().size(); ++i) {
      const std::string& name = archive.Shown()[i];
      if (name.back() == '/') continue;
      EXPECT_EQ(testing_support::ReadFile(drives.Native(target) / name), "entry " + std::to_string(i)) << name;
    }
  }
}

// The header's own bytes stay beside the decoded name, so the extraction
// finds the entry libzip knows by those bytes.
TEST(CodePageNames, KeepTheStoredBytes) {
  TempDrives drives;
  const CodePageArchive& japanese = testing_support::CodePageArchives().front();
  testing_support::WriteCodePageArchive(japanese, drives.Native("C:\\j.zip"));
  engine::CentralDirectory directory = engine::ReadCentralDirectory(drives.Native("C:\\j.zip"));
  ASSERT_EQ(directory.entries.size(), japanese.names.size());
  EXPECT_EQ(directory.entries[1].name.view(), japanese.names[1]);
  EXPECT_EQ(directory.entries[1].header_name(), "\x8e\x91\x97\xbf/\x89\xef\x8b\x63\x82\xcc\x8b\x63\x8e\x96\x98\x5e.txt");
}

}  // namespace
