// Opens any bytes as an archive and extracts every entry into a fresh
// directory, once with the stored paths and once without, the way the
// extraction run does. Afterwards nothing may exist outside that directory,
// nothing inside it may be a link or a left-over partial file, and every
// failure must be a common::Failure.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/failure.h"
#include "common/path_text.h"
#include "engine/unzip_control.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

void CheckDestination(const fs::path& out_root) {
  // D: holds the destination and an empty sentinel directory beside it, nothing else.
  for (const auto& item : fs::directory_iterator(out_root)) {
    std::string name = item.path().filename().string();
    if (name != "dest" && name != "sentinel") fuzzing::Fail("written outside the destination: " + name);
  }
  if (!fs::is_empty(out_root / "sentinel")) fuzzing::Fail("written into the sibling directory");
  for (const auto& item : fs::recursive_directory_iterator(out_root / "dest")) {
    std::string name = item.path().filename().string();
    if (name.find(".tarvo-partial") != std::string::npos) fuzzing::Fail("partial file left: " + name);
    if (item.is_symlink()) fuzzing::Fail("a link was created: " + name);
    if (!item.is_directory() && !item.is_regular_file()) fuzzing::Fail("a special file was created: " + name);
    struct stat info;
    if (lstat(item.path().c_str(), &info) == 0 && (info.st_mode & (S_ISUID | S_ISGID | S_ISVTX))) {
      fuzzing::Fail("special mode bits set: " + name);
    }
  }
  // The archive's drive holds the archive alone.
  for (const auto& item : fs::directory_iterator(fuzzing::Scratch::Get().base() / "in")) {
    if (item.path().filename() != "input.zip") fuzzing::Fail("written beside the archive");
  }
}

void ExtractAll(bool drop_paths) {
  auto& scratch = fuzzing::Scratch::Get();
  fs::path out_root = scratch.out_root();
  fs::remove_all(out_root);
  fs::create_directories(out_root / "dest");
  fs::create_directories(out_root / "sentinel");

  engine::UnzipControl control;
  // The seeds' encrypted entries use this password, so their data is deciphered and decoded too.
  control.setPassword("PASS");
  control.setArchivePath(fuzzing::Scratch::kArchive);
  control.setRequest(engine::kUnzipCount);
  if (control.resultCode() != 0) return;
  for (std::int64_t i = 0; i < control.entryCount(); ++i) {
    control.setRequest(engine::kUnzipNext);
    control.setEntrySpec(common::Quoted(common::ToBackslashes(control.entryName())));
    control.setOverwrite(true);
    control.setTargetDir(common::Quoted(common::StripTrailingBackslash("D:\\dest\\")));
    control.setDropPaths(drop_paths);
    try {
      control.setRequest(engine::kUnzipExtract);
    } catch (const common::Failure&) {
      // A bad entry fails on its own; the walk goes on to reach the others.
    }
  }
  CheckDestination(out_root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Scratch::Get().WriteArchive(data, size);
  ExtractAll(false);
  ExtractAll(true);
  return 0;
}
