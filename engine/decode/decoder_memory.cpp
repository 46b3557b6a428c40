#include "engine/decode/decoder_memory.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace engine {

namespace {

// Each block starts with its size, padded to keep the caller's bytes aligned.
constexpr std::size_t kHeader = 16;
// Smaller blocks come from malloc's own free lists; larger ones are kept
// while the total stays within the bound.
constexpr std::size_t kSmallest = std::size_t{64} << 10;
constexpr std::size_t kKeptBound = std::size_t{96} << 20;
constexpr std::size_t kKeptBlocks = 16;

struct State {
  const void* tag;
  void* state;
  void (*free_state)(void*);
};

// Set once the kept memory is gone at exit: blocks freed after that go
// straight back to malloc.
bool kept_gone = false;

struct Kept {
  std::mutex mutex;
  std::vector<void*> blocks;  // their headers
  std::size_t bytes = 0;
  std::vector<State> states;

  // What is still kept at exit is freed, so that a leak checker finds none.
  ~Kept() {
    kept_gone = true;
    for (const State& s : states) s.free_state(s.state);
    for (void* header : blocks) std::free(header);
  }
};

Kept& TheKept() {
  static Kept kept;
  return kept;
}

std::size_t SizeOf(void* header) { return *static_cast<std::size_t*>(header); }

}  // namespace

void* AllocateDecoderMemory(std::size_t size) {
  if (size >= kSmallest && !kept_gone) {
    Kept& kept = TheKept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (std::size_t i = 0; i < kept.blocks.size(); ++i) {
      void* header = kept.blocks[i];
      // The same size again, as the next entry's window or table usually is.
      if (SizeOf(header) == size) {
        kept.blocks.erase(kept.blocks.begin() + static_cast<std::ptrdiff_t>(i));
        kept.bytes -= size;
        return static_cast<char*>(header) + kHeader;
      }
    }
  }
  void* header = std::malloc(size + kHeader);
  if (!header) return nullptr;
  *static_cast<std::size_t*>(header) = size;
  return static_cast<char*>(header) + kHeader;
}

void FreeDecoderMemory(void* block) {
  if (!block) return;
  void* header = static_cast<char*>(block) - kHeader;
  const std::size_t size = SizeOf(header);
  if (size >= kSmallest && !kept_gone) {
    Kept& kept = TheKept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.bytes + size <= kKeptBound && kept.blocks.size() < kKeptBlocks) {
      kept.blocks.push_back(header);
      kept.bytes += size;
      return;
    }
  }
  std::free(header);
}

void KeepDecoderState(const void* method_tag, void* state, void (*free_state)(void*)) {
  if (!kept_gone) {
    Kept& kept = TheKept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    const bool held = std::any_of(kept.states.begin(), kept.states.end(),
                                  [&](const State& s) { return s.tag == method_tag; });
    if (!held) {
      kept.states.push_back({method_tag, state, free_state});
      return;
    }
  }
  free_state(state);
}

void* TakeDecoderState(const void* method_tag) {
  if (kept_gone) return nullptr;
  Kept& kept = TheKept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  for (auto it = kept.states.begin(); it != kept.states.end(); ++it) {
    if (it->tag == method_tag) {
      void* state = it->state;
      kept.states.erase(it);
      return state;
    }
  }
  return nullptr;
}

void ReleaseDecoderMemory() {
  if (kept_gone) return;
  Kept& kept = TheKept();
  std::vector<State> states;
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    states.swap(kept.states);
  }
  // Outside the lock: a state gives its blocks back through FreeDecoderMemory.
  for (const State& s : states) s.free_state(s.state);
  std::lock_guard<std::mutex> lock(kept.mutex);
  for (void* header : kept.blocks) std::free(header);
  kept.blocks.clear();
  kept.bytes = 0;
}

}  // namespace engine
