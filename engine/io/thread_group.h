#pragma once
// Worker threads started together and always joined: a start that fails
// part way asks the ones already running to end and joins them, and
// whatever a worker throws is kept for its owner to throw on its own thread,
// so no exception and no unjoined thread ends the process.

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/failure.h"

namespace engine {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  // Joins what is still running; what a worker threw is dropped then.
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Starts `count` threads running `work`. When one cannot start, `stop_all`
  // is called to make the ones started return, they are joined, and
  // common::Failure(kInternalError) is thrown.
  void Start(unsigned count, const std::function<void()>& work, const std::function<void()>& stop_all);

  // Throws, on the caller's thread, the first failure a worker let out:
  // a common::Failure as it was, anything else as kInternalError.
  void ThrowIfFailed();

  // Waits for every thread to end (the owner has asked them to).
  void Join();

 private:
  void Keep(const common::Failure& failure);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::optional<common::Failure> failure_;
};

}  // namespace engine
