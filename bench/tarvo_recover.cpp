// Lists an archive through the unzip control and extracts every entry it
// lists, as the extraction run does: the recovery bench's Tarvo.
// Usage: tarvo_recover ARCHIVE DESTINATION [PASSWORD]
// Prints "recovered N lost M" (or "sound N") and each failed entry on stderr.

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/drive_map.h"
#include "common/failure.h"
#include "engine/unzip_control.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE DESTINATION [PASSWORD]\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const common::DriveMap& drives = common::DriveMap::Current();
  const std::string archive = drives.ToWindows(fs::absolute(argv[1]));
  fs::create_directories(argv[2]);
  const std::string target = drives.ToWindows(fs::absolute(argv[2]));
  engine::UnzipControl control;
  if (argc > 3) control.setPassword(argv[3]);
  control.setPasswordPrompt([](const std::string&) { return std::nullopt; });
  control.setArchivePath(archive);
  control.setRequest(engine::kUnzipCount);
  if (control.resultCode() != 0) {
    std::fprintf(stderr, "%s\n", control.resultText().c_str());
    return 1;
  }
  const std::int64_t count = control.entryCount();
  if (control.recovered()) {
    std::printf("recovered %lld lost %lld\n", static_cast<long long>(count),
                static_cast<long long>(control.lostCount()));
  } else {
    std::printf("sound %lld\n", static_cast<long long>(count));
  }
  control.setTargetDir("\"" + target + "\"");
  control.setOverwrite(true);
  int failed = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    control.setRequest(engine::kUnzipNext);
    const std::string name = control.entryName();
    if (!name.empty() && name.back() == '/') continue;
    control.setEntrySpec("\"" + name + "\"");
    try {
      control.setRequest(engine::kUnzipExtract);
    } catch (const common::Failure& failure) {
      ++failed;
      std::fprintf(stderr, "%s\n", failure.description().c_str());
    }
  }
  return failed ? 3 : 0;
}
