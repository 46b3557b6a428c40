#pragma once
// Deflates the files of one add on worker threads while the archive is
// written. Each file up to kWholeFileLimit is read once, whole, checked
// against what the listing saw, and deflated in one call; the writer takes
// the outcomes in the order the files were listed. Larger files are left to
// the writer, which streams them.
//
// The threads live only as long as this object. The bytes held at once
// (read, deflated and not yet written) stay under kBytesInFlight.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "engine/io/stop_flag.h"
#include "engine/io/thread_group.h"
#include "engine/write/item_file.h"

namespace engine {

struct Compressors;

inline constexpr std::uint64_t kWholeFileLimit = 16u << 20;
inline constexpr std::uint64_t kBytesInFlight = 96u << 20;

class ParallelDeflate {
 public:
  // The outcome for one file: deflated when that made it smaller, else its own bytes.
  struct Outcome {
    std::unique_ptr<unsigned char[]> data;
    std::uint64_t size = 0;
    bool deflated = false;
    std::uint32_t crc = 0;
    std::optional<common::Failure> failure;
  };

  // Starts deflating at once. `files` must outlive this object.
  explicit ParallelDeflate(const std::vector<ItemFile>& files);
  // Stops the workers; what they had not finished is dropped.
  ~ParallelDeflate();
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  // Whether files[index] is deflated here (else the writer streams it).
  bool Takes(size_t index) const;

  // Waits for the outcome of files[index], which Takes; throws its failure,
  // what a worker failed with outside any file, or kStopped once `stop`
  // holds true. Valid until Release(index), which the writer calls before
  // it waits for the next file.
  const Outcome& Wait(size_t index, StopFlag stop);
  void Release(size_t index);

  struct Slot;

 private:
  void Work();
  void StopWorkers();
  void Compress(size_t index, Compressors& compressors);

  const std::vector<ItemFile>& files_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::mutex mutex_;
  std::condition_variable work_ready_;   // room in flight, or stop
  std::condition_variable result_ready_; // a slot finished
  size_t next_ = 0;                      // next slot a worker takes
  std::uint64_t in_flight_ = 0;
  bool stop_ = false;
  ThreadGroup workers_;  // last: they start once the rest exists
};

}  // namespace engine
