// Opens any bytes as an archive, counts it and walks every entry, reading
// each field the windows show. Nothing but common::Failure may come out, and
// only from the requests that are allowed to fail.

#include <cstdint>
#include <string>

#include "common/failure.h"
#include "common/path_text.h"
#include "engine/unzip_control.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& scratch = fuzzing::Scratch::Get();
  scratch.WriteArchive(data, size);

  engine::UnzipControl control;
  control.setArchivePath(fuzzing::Scratch::kArchive);
  control.setRequest(engine::kUnzipCount);  // never throws
  if (control.resultCode() != 0) {
    if (control.entryCount() != 0) fuzzing::Fail("an unreadable archive has entries");
    return 0;
  }
  std::int64_t count = control.entryCount();
  if (count < 0) fuzzing::Fail("negative entry count");
  // The index holds no more entries than the file has room for: a central
  // record each, or, recovered, a local header with a name.
  const std::uint64_t least = control.recovered() ? 31 : 46;
  if (static_cast<std::uint64_t>(count) > size / least) fuzzing::Fail("more entries than the file can hold");
  for (std::int64_t i = 0; i < count; ++i) {
    control.setRequest(engine::kUnzipNext);
    std::string name = control.entryName();
    if (control.packedSize() < 0 || control.plainSize() < 0) fuzzing::Fail("negative size");
    if (control.entryDate().size() < 16) fuzzing::Fail("short date text: " + control.entryDate());
    if (common::ToBackslashes(name).size() != name.size()) fuzzing::Fail("ToBackslashes changed the length");
  }
  try {
    control.setRequest(engine::kUnzipNext);
    fuzzing::Fail("a step past the last entry succeeded");
  } catch (const common::Failure& failure) {
    if (failure.number() != common::kNoCurrentEntry) fuzzing::Fail("wrong failure past the end");
  }
  // Counting again on the same instance gives the same answer.
  control.setRequest(engine::kUnzipCount);
  if (control.resultCode() != 0 || control.entryCount() != count) fuzzing::Fail("a second count differs");
  return 0;
}
