// Walks the local headers of any bytes, as the recovery of a damaged archive
// does, with the decoders checking the data of entries whose sizes follow it.
// Every recovered entry must lie inside the file, after the one before it,
// and have a name; then the recovered entries are extracted, which may fail
// only with common::Failure and never writes outside the destination.

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/failure.h"
#include "common/path_text.h"
#include "engine/archive/local_header_walk.h"
#include "engine/archive/zip_format.h"
#include "engine/extract/data_check.h"
#include "engine/unzip_control.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

void ExtractRecovered() {
  auto& scratch = fuzzing::Scratch::Get();
  fs::remove_all(scratch.out_root());
  fs::create_directories(scratch.out_root() / "dest");
  engine::UnzipControl control;
  control.setPassword("recover-me");
  control.setArchivePath(fuzzing::Scratch::kArchive);
  control.setRequest(engine::kUnzipCount);
  if (control.resultCode() != 0) return;
  for (std::int64_t i = 0; i < control.entryCount(); ++i) {
    control.setRequest(engine::kUnzipNext);
    control.setEntrySpec(common::Quoted(common::ToBackslashes(control.entryName())));
    control.setOverwrite(true);
    control.setTargetDir(common::Quoted("D:\\dest"));
    try {
      control.setRequest(engine::kUnzipExtract);
    } catch (const common::Failure&) {
    }
  }
  for (const auto& item : fs::directory_iterator(scratch.out_root())) {
    if (item.path().filename() != "dest") fuzzing::Fail("written outside the destination");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& scratch = fuzzing::Scratch::Get();
  scratch.WriteArchive(data, size);
  engine::CentralDirectory directory;
  try {
    directory = engine::WalkLocalHeaders(scratch.archive_native(), engine::CheckEntryData);
  } catch (const common::Failure&) {
    return 0;
  }
  if (!directory.recovered) fuzzing::Fail("a walk not marked recovered");
  std::uint64_t previous_end = 0;
  for (const engine::CentralEntry& entry : directory.entries) {
    if (entry.name.empty() && entry.header_name().empty()) fuzzing::Fail("an entry without a name");
    if (entry.local_offset < previous_end) fuzzing::Fail("entries out of order or overlapping");
    const std::uint64_t end = entry.local_offset + engine::kLocalHeaderSize + entry.packed_size;
    if (end < entry.local_offset || end > size) fuzzing::Fail("an entry runs past the file");
    if (entry.span_limit > size || entry.span_limit < end) fuzzing::Fail("a span past the file");
    previous_end = end;
  }
  ExtractRecovered();
  return 0;
}
