#pragma once
// Writes a file's bytes on a second thread while the caller makes the next
// ones, through a small ring of buffers: extraction inflates on one core and
// the file system works on the other, in bounded memory. The thread is started
// at first use and waits, doing nothing, between files.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class WriteBehind {
 public:
  static constexpr std::size_t kChunkSize = 1u << 20;

  WriteBehind() = default;
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Starts a file: what is submitted from now on is written to `fd`, in order.
  void Begin(int fd);
  // The next buffer to fill, kChunkSize bytes; waits while every buffer is queued.
  unsigned char* Acquire();
  // Queues the first `size` bytes of the buffer last acquired.
  void Submit(std::size_t size);
  // Whether a write has failed; what is submitted after that is dropped.
  bool Failed();
  // Waits for every queued write; the errno of the first that failed, else 0.
  int Finish();
  // Drops what is queued and not yet being written: the file is given up.
  void Abandon();

 private:
  static constexpr std::size_t kSlots = 8;

  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<unsigned char[]>> buffers_;
  std::size_t sizes_[kSlots] = {};
  std::size_t queued_ = 0;   // buffers submitted, ever
  std::size_t written_ = 0;  // buffers written (or dropped), ever
  int fd_ = -1;
  int error_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest exists
};

// Ends the current file when dropped, so the writer is idle before the file
// is closed or removed, whatever path the caller leaves by.
class WriteBehindFile {
 public:
  WriteBehindFile(WriteBehind& writer, int fd) : writer_(writer) { writer_.Begin(fd); }
  // Left without Finish only on a failure or a stop: the file is discarded,
  // so what is still queued is not written.
  ~WriteBehindFile() {
    if (finished_) return;
    writer_.Abandon();
    writer_.Finish();
  }
  WriteBehindFile(const WriteBehindFile&) = delete;
  WriteBehindFile& operator=(const WriteBehindFile&) = delete;

  int Finish() {
    finished_ = true;
    return writer_.Finish();
  }

 private:
  WriteBehind& writer_;
  bool finished_ = false;
};

}  // namespace engine
