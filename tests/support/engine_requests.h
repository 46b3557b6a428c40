#pragma once
// Engine requests made the way the windows make them, and what a failed one
// may leave behind.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "engine/unzip_control.h"

namespace testing_support {

// ZipAdd on a fresh control, with both settings quoted as the add window sends them.
void Add(const std::string& archive, const std::string& item);

// One extraction request on a fresh control, after a count: `spec` (Windows
// form, unquoted) into `target`, stored paths kept. Throws common::Failure.
void Extract(const std::string& archive, const std::string& spec, const std::string& target,
             bool overwrite = true);
// The same, giving the failure's number (0 when it went through) and its description.
int ExtractFailure(const std::string& archive, const std::string& spec, const std::string& target,
                   bool overwrite = true, std::string* description = nullptr);

// The extraction run's walk on `control`: a count (a failed one throws), then
// each entry by its quoted name in Windows form, overwriting. `before(i)` runs
// before the i-th extraction. Without `failed` the first failure is thrown;
// with it, each failure goes there and the walk goes on.
using ExtractionFailed = std::function<void(const std::string& name, const common::Failure& failure)>;
void ExtractEach(engine::UnzipControl& control, const std::string& archive, const std::string& target,
                 bool drop_paths = false, const std::function<void(int)>& before = {},
                 const ExtractionFailed& failed = {});
// The same on a fresh control.
void ExtractEach(const std::string& archive, const std::string& target, const std::function<void(int)>& before = {});

// Paths below `dir` (recursively) whose names mark left-over temporary files.
std::vector<std::string> Leftovers(const std::filesystem::path& dir);

}  // namespace testing_support
