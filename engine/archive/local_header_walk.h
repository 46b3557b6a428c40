#pragma once
// Recovery of an archive whose end record or central directory is missing,
// cut short or zeroed: the index rebuilt by walking the local headers from
// the start, or from a self-extractor's stub. Entries cut short, or whose
// size or data cannot be confirmed, are counted as lost, never listed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/archive/central_directory.h"
#include "engine/io/multi_part_file.h"
#include "engine/io/stop_flag.h"

namespace engine {

enum class DataCheck {
  kSound,    // decodes to the entry's size and CRC
  kWrong,    // does not
  kUnknown,  // cannot be told here (encrypted, or no decoder): the extraction checks it
};

// The data checks of a walk may read and decode a few times the file's
// size in all, whatever the file holds; past that a candidate end counts as
// wrong. The stop flag is read as the budget is spent.
class CheckBudget {
 public:
  CheckBudget(std::uint64_t file_size, StopFlag stop);
  // Takes `bytes` more; false once the budget is spent. Throws
  // common::Failure(kStopped) once the stop flag is set.
  bool Spend(std::uint64_t bytes);
  StopFlag stop() const { return stop_; }
  // What the checks have taken so far.
  std::uint64_t spent() const { return spent_; }
  // Whether a check has been refused: every later one will be.
  bool Exhausted() const { return left_ == 0; }

 private:
  std::uint64_t left_;
  std::uint64_t spent_ = 0;
  StopFlag stop_;
};

// One entry's data, starting at an absolute offset, tried against the ends
// its candidate descriptors give, asked in rising order of packed size.
class DataTrial {
 public:
  virtual ~DataTrial() = default;
  // Whether the first `packed` bytes of the data decode to `plain` bytes with `crc`.
  virtual DataCheck Check(std::uint64_t packed, std::uint32_t crc, std::uint64_t plain) = 0;
};

// The trial for an entry whose sizes follow its data (`entry` as its local
// header gives it); its data starts at the absolute `data_start`. The archive
// wing cannot decode; the wing that can passes this down.
using EntryDataCheck = std::function<std::unique_ptr<DataTrial>(
    const MultiPartFile& archive, std::uint64_t data_start, const CentralEntry& entry, CheckBudget& budget)>;

// The index rebuilt from the local headers, with `recovered` set. An entry
// whose sizes follow its data (flag bit 3) ends where a data descriptor
// agrees with the distance from its data's start and `check` does not call
// its data wrong. Throws common::Failure(kNotAnArchive) when the file cannot
// be read, holds no local header, or belongs to an archive split over disks,
// and common::Failure(kStopped) once `stop` is set. The work grows linearly
// with the file's size.
CentralDirectory WalkLocalHeaders(const std::filesystem::path& file, const EntryDataCheck& check,
                                  StopFlag stop = nullptr);

}  // namespace engine
