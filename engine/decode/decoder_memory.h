#pragma once
// Memory for the decoders' windows, tables and input buffers, kept from one
// entry to the next. A fresh block of megabytes costs a page fault for every
// page it touches, which for a small entry is more than decoding it; a block
// kept from the last entry has its pages already. What is kept is bounded.
// The extractor owns one and hands it to its decoders through DecodeParams;
// it gives everything back when released or destroyed, so every decoder that
// took from it must be gone by then. Safe to share between threads.

#include <cstddef>
#include <mutex>
#include <vector>

namespace engine {

class DecoderMemory {
 public:
  DecoderMemory() = default;
  ~DecoderMemory() { Release(); }
  DecoderMemory(const DecoderMemory&) = delete;
  DecoderMemory& operator=(const DecoderMemory&) = delete;

  // A block of at least `size` bytes, 16-byte aligned; null when out of memory.
  void* Allocate(std::size_t size);
  // Gives a block back (null is ignored); a large one is kept for the next entry.
  void Free(void* block);
  // A decoder's whole state, kept for the next entry of its method (one state
  // a method, told apart by `method_tag`); `free_state` frees it when it is
  // not taken back. TakeState gives the state kept, or null.
  void KeepState(const void* method_tag, void* state, void (*free_state)(void*));
  void* TakeState(const void* method_tag);

  // Frees every block and state kept.
  void Release();

 private:
  struct State {
    const void* tag;
    void* state;
    void (*free_state)(void*);
  };

  std::mutex mutex_;
  std::vector<void*> blocks_;  // their headers
  std::size_t bytes_ = 0;
  std::vector<State> states_;
};

// Through `memory` when there is one, else straight from and to the heap,
// for a decoder made without an extractor (tests, fuzzing, benchmarks).
void* AllocateDecoderMemory(DecoderMemory* memory, std::size_t size);
void FreeDecoderMemory(DecoderMemory* memory, void* block);

}  // namespace engine
