#pragma once
// Memory for the decoders' windows, tables and input buffers, kept from one
// entry to the next. A fresh block of megabytes costs a page fault for every
// page it touches, which for a small entry is more than decoding it; a block
// kept from the last entry has its pages already. What is kept is bounded,
// and given back when the extraction that used it ends.

#include <cstddef>

namespace engine {

// A block of at least `size` bytes, 16-byte aligned; null when out of memory.
void* AllocateDecoderMemory(std::size_t size);
// Gives a block back (null is ignored); a large one is kept for the next entry.
void FreeDecoderMemory(void* block);
// A decoder's whole state, kept for the next entry of its method (one state
// a method, told apart by `method_tag`); `free_state` frees it when it is not
// taken back. Takes the state kept, or gives null.
void KeepDecoderState(const void* method_tag, void* state, void (*free_state)(void*));
void* TakeDecoderState(const void* method_tag);

// Frees every block and state kept.
void ReleaseDecoderMemory();

}  // namespace engine
