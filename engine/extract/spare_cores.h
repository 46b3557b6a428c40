#pragma once
// Whether the machine has a core to spare beyond the one a request runs on.
// Work done ahead on other threads pays only then: on a busy machine it wins
// no time and adds memory traffic. Judged from the idle time the system
// reports plus the time this process itself used (its own workers included),
// over the last quarter second or more.

#include <cstdint>

namespace engine {

class SpareCores {
 public:
  SpareCores();

  // The verdict of the last interval measured; samples anew when that is old enough.
  bool Available();

 private:
  struct Sample {
    std::int64_t wall_ns = 0;
    std::int64_t idle_ticks = 0;  // idle and waiting on I/O, all cores, in clock ticks
    std::int64_t ours_ns = 0;     // this process's CPU time
  };
  static bool Take(Sample& sample);

  Sample last_;
  bool sampled_ = false;
  bool available_ = false;
};

}  // namespace engine
