#include "engine/extract/spare_cores.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace engine {

namespace {

constexpr std::int64_t kInterval = 250'000'000;  // ns
// Cores this process could use: the main thread's, and most of another.
constexpr double kEnough = 1.75;

std::int64_t Nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

SpareCores::SpareCores() { sampled_ = Take(last_); }

bool SpareCores::Take(Sample& sample) {
  sample.wall_ns = Nanoseconds(CLOCK_MONOTONIC);
  sample.ours_ns = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
  FILE* stat = std::fopen("/proc/stat", "re");
  if (!stat) return false;
  long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
  const bool read = std::fscanf(stat, "cpu %lld %lld %lld %lld %lld", &user, &nice, &system, &idle, &iowait) == 5;
  std::fclose(stat);
  sample.idle_ticks = idle + iowait;
  return read;
}

bool SpareCores::Available() {
  Sample now;
  if (!sampled_) {
    sampled_ = Take(last_);
    return false;
  }
  if (Nanoseconds(CLOCK_MONOTONIC) - last_.wall_ns < kInterval) return available_;
  if (!Take(now)) return available_ = false;
  const double wall = static_cast<double>(now.wall_ns - last_.wall_ns);
  const double idle = static_cast<double>(now.idle_ticks - last_.idle_ticks) * 1e9 / sysconf(_SC_CLK_TCK) / wall;
  const double ours = static_cast<double>(now.ours_ns - last_.ours_ns) / wall;
  available_ = idle + ours >= kEnough;
  last_ = now;
  return available_;
}

}  // namespace engine
