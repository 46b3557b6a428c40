#pragma once
// The compressed bytes a library decoder has been handed and not yet used,
// refilled from the entry's ByteSource a large piece at a time; bytes already
// in memory are handed over as they are, without a copy.

#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/decode/decoder.h"
#include "engine/decode/decoder_memory.h"
#include "engine/decode/entry_source.h"

namespace engine {

class DecoderInput {
 public:
  static constexpr std::size_t kCapacity = std::size_t{256} << 10;

  // `memory` (may be null) outlives this.
  DecoderInput(ByteSource& source, DecoderMemory* memory)
      : source_(source), kept_(memory), memory_(dynamic_cast<MemorySource*>(&source)) {}
  ~DecoderInput() { FreeDecoderMemory(kept_, buffer_); }
  DecoderInput(const DecoderInput&) = delete;
  DecoderInput& operator=(const DecoderInput&) = delete;

  const std::uint8_t* data() const { return held_data_ + used_; }
  std::size_t size() const { return held_ - used_; }
  void Consume(std::size_t n) { used_ += n; }
  // True once the source has nothing more to give.
  bool exhausted() const { return exhausted_; }
  // Whether the source is in memory already, so the first Refill holds all of it.
  bool in_memory() const { return memory_ != nullptr; }

  // When everything held is used, reads the next piece; whether anything is held.
  bool Refill() {
    if (size() > 0) return true;
    if (exhausted_) return false;
    used_ = 0;
    if (memory_) {
      held_data_ = memory_->TakeAll(held_);
    } else {
      if (!buffer_) buffer_ = static_cast<std::uint8_t*>(AllocateDecoderMemory(kept_, kCapacity));
      if (!buffer_) throw std::bad_alloc();
      held_ = source_.Read(buffer_, kCapacity);
      held_data_ = buffer_;
    }
    if (held_ == 0) exhausted_ = true;
    return held_ > 0;
  }

 private:
  ByteSource& source_;
  DecoderMemory* kept_;
  MemorySource* memory_;
  std::uint8_t* buffer_ = nullptr;
  const std::uint8_t* held_data_ = nullptr;
  std::size_t used_ = 0;
  std::size_t held_ = 0;
  bool exhausted_ = false;
};

}  // namespace engine
