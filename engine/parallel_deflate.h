#pragma once
// Deflates the files of one add on worker threads while libzip writes the
// archive. Each file up to kWholeFileLimit is read once, whole, checked
// against what the listing saw, and deflated in one call; libzip then copies
// the result into the archive as it is, in the order the files were listed.
// Larger files are left to libzip's own streaming deflate.
//
// The threads live only as long as this object, which must outlive the
// archive handle the sources are added to. The bytes held at once (read,
// deflated and not yet written) stay under kBytesInFlight.

#include <zip.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/added_file_source.h"
#include "engine/item_spec.h"
#include "engine/progress.h"

struct libdeflate_compressor;

namespace engine {

inline constexpr std::uint64_t kWholeFileLimit = 16u << 20;
inline constexpr std::uint64_t kBytesInFlight = 96u << 20;

class ParallelDeflate {
 public:
  // Starts deflating at once. `files` must outlive this object.
  explicit ParallelDeflate(const std::vector<ItemFile>& files);
  // Stops the workers; what they had not finished is dropped.
  ~ParallelDeflate();
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  const ItemFile& File(size_t index) const { return files_[index]; }
  // Whether files[index] is deflated here (else libzip streams it).
  bool Takes(size_t index) const;

  // The source handing libzip the outcome for files[index], which Takes.
  // Owned by `archive` once zip_file_add accepts it (free it otherwise); then
  // SetEntry must say which entry it became, before the archive is written.
  // When libzip first asks about it, the source waits for the outcome and
  // sets the entry's method: stored when deflate did not make it smaller.
  // `progress` (may be null) is told of the file's size once libzip has its bytes.
  zip_source_t* CreateSource(zip_t* archive, size_t index, FirstFailure* failures,
                             ProgressCounter* progress = nullptr);
  void SetEntry(size_t index, zip_uint64_t entry);

  struct Slot;

 private:
  friend struct PrecompressedSource;
  void Work();
  void Compress(size_t index, libdeflate_compressor* compressor);
  Slot& WaitFor(size_t index);
  void Release(size_t index);

  const std::vector<ItemFile>& files_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::mutex mutex_;
  std::condition_variable work_ready_;   // room in flight, or stop
  std::condition_variable result_ready_; // a slot finished
  size_t next_ = 0;                      // next slot a worker takes
  std::uint64_t in_flight_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace engine
