#include "engine/io/late_close.h"

#include <utility>

namespace engine {

void LateClose::Close(UniqueFd fd) {
  if (!fd) return;
  try {
    closing_.emplace_back([fd = std::move(fd)]() mutable { fd.reset(); });
  } catch (...) {
    // No thread to be had: the descriptor was closed right here as this unwound.
  }
}

void LateClose::Wait() {
  for (std::thread& thread : closing_) thread.join();
  closing_.clear();
}

}  // namespace engine
