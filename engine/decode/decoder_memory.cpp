#include "engine/decode/decoder_memory.h"

#include <algorithm>
#include <cstdlib>

namespace engine {

namespace {

// Each block starts with its size, padded to keep the caller's bytes aligned.
constexpr std::size_t kHeader = 16;
// Smaller blocks come from malloc's own free lists; larger ones are kept
// while the total stays within the bound.
constexpr std::size_t kSmallest = std::size_t{64} << 10;
constexpr std::size_t kKeptBound = std::size_t{96} << 20;
constexpr std::size_t kKeptBlocks = 16;

std::size_t SizeOf(void* header) { return *static_cast<std::size_t*>(header); }

void* NewBlock(std::size_t size) {
  void* header = std::malloc(size + kHeader);
  if (!header) return nullptr;
  *static_cast<std::size_t*>(header) = size;
  return static_cast<char*>(header) + kHeader;
}

void* HeaderOf(void* block) { return static_cast<char*>(block) - kHeader; }

}  // namespace

void* DecoderMemory::Allocate(std::size_t size) {
  if (size >= kSmallest) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      void* header = blocks_[i];
      // The same size again, as the next entry's window or table usually is.
      if (SizeOf(header) == size) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
        bytes_ -= size;
        return static_cast<char*>(header) + kHeader;
      }
    }
  }
  return NewBlock(size);
}

void DecoderMemory::Free(void* block) {
  if (!block) return;
  void* header = HeaderOf(block);
  const std::size_t size = SizeOf(header);
  if (size >= kSmallest) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes_ + size <= kKeptBound && blocks_.size() < kKeptBlocks) {
      blocks_.push_back(header);
      bytes_ += size;
      return;
    }
  }
  std::free(header);
}

void DecoderMemory::KeepState(const void* method_tag, void* state, void (*free_state)(void*)) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool held =
        std::any_of(states_.begin(), states_.end(), [&](const State& s) { return s.tag == method_tag; });
    if (!held) {
      states_.push_back({method_tag, state, free_state});
      return;
    }
  }
  free_state(state);
}

void* DecoderMemory::TakeState(const void* method_tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = states_.begin(); it != states_.end(); ++it) {
    if (it->tag == method_tag) {
      void* state = it->state;
      states_.erase(it);
      return state;
    }
  }
  return nullptr;
}

void DecoderMemory::Release() {
  std::vector<State> states;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    states.swap(states_);
  }
  // Outside the lock: a state gives its blocks back through Free.
  for (const State& s : states) s.free_state(s.state);
  std::lock_guard<std::mutex> lock(mutex_);
  for (void* header : blocks_) std::free(header);
  blocks_.clear();
  bytes_ = 0;
}

void* AllocateDecoderMemory(DecoderMemory* memory, std::size_t size) {
  return memory ? memory->Allocate(size) : NewBlock(size);
}

void FreeDecoderMemory(DecoderMemory* memory, void* block) {
  if (memory) {
    memory->Free(block);
  } else if (block) {
    std::free(HeaderOf(block));
  }
}

}  // namespace engine
