// Adds a file to any bytes taken as an existing archive: the old records are
// read, kept and rewritten behind the new entry. A failed add must leave the
// archive's bytes exactly as they were and nothing beside it; a finished one
// must give an archive that lists every entry it listed before, in order and
// with the same sizes, then the added entry, and every failure must be a
// common::Failure. The seeds include archives that repeat a central record,
// which an add must not pair with another entry.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/path_text.h"
#include "engine/unzip_control.h"
#include "engine/zip_control.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Listed {
  std::string name;
  std::int64_t packed = 0;
  std::int64_t plain = 0;
  bool operator==(const Listed&) const = default;
};

// The archive's entries as a count and a walk list them; empty when it does not list.
std::vector<Listed> List() {
  engine::UnzipControl unzip;
  unzip.setArchivePath(fuzzing::Scratch::kArchive);
  unzip.setRequest(engine::kUnzipCount);
  std::vector<Listed> listed;
  if (unzip.resultCode() != 0 || unzip.recovered()) return listed;
  for (std::int64_t i = 0; i < unzip.entryCount(); ++i) {
    unzip.setRequest(engine::kUnzipNext);
    listed.push_back({unzip.entryName(), unzip.packedSize(), unzip.plainSize()});
  }
  return listed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& scratch = fuzzing::Scratch::Get();
  scratch.WriteArchive(data, size);
  const fs::path added = scratch.out_root() / "added.txt";
  if (!fs::exists(added)) std::ofstream(added, std::ios::binary) << "the file added, twice: the file added";

  std::vector<Listed> before = List();
  engine::ZipControl zip;
  zip.setArchivePath(common::Quoted(fuzzing::Scratch::kArchive));
  zip.setItemSpec(common::Quoted("D:\\added.txt"));
  bool added_ok = true;
  try {
    zip.setRequest(engine::kZipAdd);
  } catch (const common::Failure&) {
    added_ok = false;
  }
  for (const auto& item : fs::directory_iterator(scratch.base() / "in")) {
    if (item.path().filename() != "input.zip") fuzzing::Fail("left beside the archive: " + item.path().filename().string());
  }
  if (!added_ok) {
    const std::string now = Contents(scratch.archive_native());
    if (now.size() != size || (size > 0 && now.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)) {
      fuzzing::Fail("a failed add changed the archive");
    }
    return 0;
  }
  const std::vector<Listed> after = List();
  if (after.empty()) fuzzing::Fail("the archive an add wrote does not list");
  // The entries kept in their order; the added one takes the place of the
  // first of its name, or comes last. Its packed size is the add's own.
  const std::string added_name = "added.txt";
  auto first = std::find_if(before.begin(), before.end(), [&](const Listed& e) { return e.name == added_name; });
  if (first == before.end()) {
    first = before.insert(before.end(), Listed{added_name, 0, 0});
  } else {
    before.erase(std::remove_if(std::next(first), before.end(), [&](const Listed& e) { return e.name == added_name; }),
                 before.end());
  }
  const auto added_at = first - before.begin();
  if (after.size() != before.size() || after[added_at].name != added_name) fuzzing::Fail("the added entry is misplaced");
  before[added_at] = after[added_at];
  if (before != after) fuzzing::Fail("the entries kept are not those listed before the add");
  return 0;
}
