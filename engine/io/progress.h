#pragma once
// How far an instance's requests have got, in bytes, for whoever shows it.
// The engine counts as it works and calls the hook now and then from the
// thread running the request: per small entry the cost is one add and one
// compare, and the hook hears of a few hundred steps a run at most.

#include <cstdint>
#include <functional>
#include <limits>

namespace engine {

// Called with the bytes done and the bytes the work amounts to (done may pass
// total when an entry is extracted twice, or a file grows while it is read).
using ProgressHook = std::function<void(std::uint64_t done, std::uint64_t total)>;

class ProgressCounter {
 public:
  void SetHook(ProgressHook hook) {
    hook_ = std::move(hook);
    next_ = hook_ ? done_ : kNever;
  }

  // Starts over at nothing done of `total`, and says so.
  void Start(std::uint64_t total) {
    total_ = total;
    done_ = 0;
    // About 256 steps a run, none smaller than 64 KiB.
    step_ = total / 256 > kSmallestStep ? total / 256 : kSmallestStep;
    next_ = hook_ ? 0 : kNever;
    Tell();
  }

  void Add(std::uint64_t bytes) {
    done_ += bytes;
    if (done_ >= next_) Tell();
  }

  // Says where the work ended, whether or not a step was reached.
  void Finish() {
    if (hook_) hook_(done_, total_);
  }

  std::uint64_t done() const { return done_; }
  bool wanted() const { return static_cast<bool>(hook_); }

 private:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::uint64_t kSmallestStep = 64 * 1024;

  void Tell() {
    if (!hook_) return;
    hook_(done_, total_);
    next_ = done_ + step_;
  }

  ProgressHook hook_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t step_ = kSmallestStep;
  std::uint64_t next_ = kNever;
};

}  // namespace engine
