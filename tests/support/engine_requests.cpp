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

std::vector<std::string> Leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    std::string name = item.path().filename().string();
    if (name.find("tarvo-partial") != std::string::npos) found.push_back(item.path().string());
  }
  return found;
}

}  // namespace testing_support
