#include "engine/io/thread_group.h"

#include <exception>
#include <new>
#include <string>


namespace engine {

ThreadGroup::~ThreadGroup() { Join(); }

void ThreadGroup::Start(unsigned count, const std::function<void()>& work, const std::function<void()>& stop_all) {
  try {
    threads_.reserve(threads_.size() + count);
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this, work] {
        try {
          work();
        } catch (const common::Failure& failure) {
          Keep(failure);
        } catch (const std::bad_alloc&) {
          Keep(common::Failure(common::kInternalError, "Not enough memory."));
        } catch (const std::exception& error) {
          Keep(common::Failure(common::kInternalError, error.what()));
        } catch (...) {
          Keep(common::Failure(common::kInternalError, "A worker thread failed."));
        }
      });
    }
  } catch (const std::exception& error) {
    stop_all();
    Join();
    throw common::Failure(common::kInternalError, std::string("Cannot start a worker thread: ") + error.what());
  }
}

void ThreadGroup::Keep(const common::Failure& failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failure_) failure_ = failure;
}

void ThreadGroup::ThrowIfFailed() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) throw *failure_;
}

void ThreadGroup::Join() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace engine
