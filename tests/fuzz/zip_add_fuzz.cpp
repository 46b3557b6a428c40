// Adds a file to any bytes taken as an existing archive: the old records are
// read, kept and rewritten behind the new entry. A failed add must leave the
// archive's bytes exactly as they were and nothing beside it; a finished one
// must give an archive that lists, with the added entry, and every failure
// must be a common::Failure.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& scratch = fuzzing::Scratch::Get();
  scratch.WriteArchive(data, size);
  const fs::path added = scratch.out_root() / "added.txt";
  if (!fs::exists(added)) std::ofstream(added, std::ios::binary) << "the file added, twice: the file added";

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
  engine::UnzipControl unzip;
  unzip.setArchivePath(fuzzing::Scratch::kArchive);
  unzip.setRequest(engine::kUnzipCount);
  if (unzip.resultCode() != 0 || unzip.entryCount() < 1) fuzzing::Fail("the archive an add wrote does not list");
  bool found = false;
  for (std::int64_t i = 0; i < unzip.entryCount(); ++i) {
    unzip.setRequest(engine::kUnzipNext);
    found = found || unzip.entryName() == "added.txt";
  }
  if (!found) fuzzing::Fail("the added entry is missing");
  return 0;
}
