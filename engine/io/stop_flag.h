#pragma once
// The flag a host sets to stop a running request. The engine looks at it
// between pieces of work small enough that a stop is seen within a fraction
// of a second, and leaves by throwing common::Failure(kStopped).

#include <atomic>
#include <cstdint>
#include <string>

#include "common/failure.h"

namespace engine {

// Null: nothing stops the work.
using StopFlag = const std::atomic<bool>*;

inline bool StopAsked(StopFlag stop) { return stop && stop->load(std::memory_order_relaxed); }

// "1234567" as "1,234,567".
inline std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// "Stopped after 3 of 10 files."
inline common::Failure StoppedAfter(std::uint64_t done, std::uint64_t total, const std::string& things) {
  return common::Failure(common::kStopped,
                         "Stopped after " + Grouped(done) + " of " + Grouped(total) + " " + things + ".");
}

inline void ThrowIfStopped(StopFlag stop) {
  if (StopAsked(stop)) throw common::Failure(common::kStopped, "Stopped.");
}

}  // namespace engine
