#include "tests/support/engine_requests.h"

#include "common/path_text.h"
#include "engine/zip_control.h"

namespace testing_support {

void Add(const std::string& archive, const std::string& item) {
  engine::ZipControl control;
  control.setArchivePath(common::Quoted(archive));
  control.setItemSpec(common::Quoted(item));
  control.setRequest(engine::kZipAdd);
}

void Extract(const std::string& archive, const std::string& spec, const std::string& target, bool overwrite) {
  engine::UnzipControl control;
  control.setArchivePath(archive);
  control.setRequest(engine::kUnzipCount);
  control.setEntrySpec(common::Quoted(spec));
  control.setOverwrite(overwrite);
  control.setTargetDir(common::Quoted(target));
  control.setDropPaths(false);
  control.setRequest(engine::kUnzipExtract);
}

int ExtractFailure(const std::string& archive, const std::string& spec, const std::string& target, bool overwrite,
                   std::string* description) {
  try {
    Extract(archive, spec, target, overwrite);
  } catch (const common::Failure& failure) {
    if (description) *description = failure.description();
    return failure.number();
  }
  return 0;
}

void ExtractEach(engine::UnzipControl& control, const std::string& archive, const std::string& target,
                 bool drop_paths, const std::function<void(int)>& before, const ExtractionFailed& failed) {
  control.setArchivePath(archive);
  control.setRequest(engine::kUnzipCount);
  if (control.resultCode() != 0) throw common::Failure(control.resultCode(), archive + ": the count failed");
  for (std::int64_t i = 0; i < control.entryCount(); ++i) {
    control.setRequest(engine::kUnzipNext);
    if (before) before(static_cast<int>(i));
    const std::string name = control.entryName();
    control.setEntrySpec(common::Quoted(common::ToBackslashes(name)));
    control.setOverwrite(true);
    control.setTargetDir(common::Quoted(target));
    control.setDropPaths(drop_paths);
    try {
      control.setRequest(engine::kUnzipExtract);
    } catch (const common::Failure& failure) {
      if (!failed) throw;
      failed(name, failure);
    }
  }
}

void ExtractEach(const std::string& archive, const std::string& target, const std::function<void(int)>& before) {
  engine::UnzipControl control;
  ExtractEach(control, archive, target, false, before);
}

std::vector<std::string> Leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    std::string name = item.path().filename().string();
    if (name.find("tarvo-partial") != std::string::npos) found.push_back(item.path().string());
  }
  return found;
}

}  // namespace testing_support
