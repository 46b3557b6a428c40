/*
 * Writes submitted chunks to a file descriptor in order, on a thread started by the first Begin.
 * The caller fills a slot from Acquire and hands it over with Submit, and Run writes it with the
 * lock released. queued_ and written_ only grow, and their difference is the number of pending
 * slots, at most kSlots. Finish waits until the two are equal.
 */
#include "engine/extract/write_behind.h"

#include <unistd.h>

#include <cerrno>

#include "engine/io/file_io.h"

namespace engine {

WriteBehind::~WriteBehind() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so Run's wait sees it, and Run still writes what is queued before it
    // returns.
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WriteBehind::Begin(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = fd;
  error_ = 0;
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

unsigned char* WriteBehind::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  // For example, with queued_ 10 and written_ 2, eight slots are pending, so this blocks until Run
  // writes one.
  changed_.wait(lock, [this] { return queued_ - written_ < kSlots; });
  std::size_t slot = queued_ % kSlots;
  // Buffers are made as the ring first fills, so a file of one chunk costs one.
  if (buffers_.size() <= slot) buffers_.resize(slot + 1);
  if (!buffers_[slot]) buffers_[slot].reset(new unsigned char[kChunkSize]);
  return buffers_[slot].get();
}

void WriteBehind::Submit(std::size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_[queued_ % kSlots] = size;
    ++queued_;
  }
  changed_.notify_all();
}

bool WriteBehind::Failed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_ != 0;
}

int WriteBehind::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return written_ == queued_; });
  fd_ = -1;
  return error_;
}

void WriteBehind::Abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (error_ == 0) error_ = ECANCELED;
}

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || written_ != queued_; });
    if (written_ == queued_) return;  // stopping, with nothing left to write
    const std::size_t slot = written_ % kSlots;
    const unsigned char* data = buffers_[slot].get();
    std::size_t size = sizes_[slot];
    const int fd = fd_;
    // After the first failure or an Abandon, chunks are counted as written without being written,
    // so Finish still returns.
    bool write = error_ == 0;
    // Unlocked so the caller can fill other slots meanwhile; this slot stays reserved because
    // written_ has not yet moved past it.
    lock.unlock();
    const int failure = write && !WriteFully(fd, data, size) ? errno : 0;
    lock.lock();
    // Keeps the first error; later failures do not replace it.
    if (failure != 0 && error_ == 0) error_ = failure;
    ++written_;
    changed_.notify_all();
  }
}

}  // namespace engine
