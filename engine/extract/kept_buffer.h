#pragma once
// A buffer that grows to the largest need seen and keeps its memory, so the
// next entry's bytes land in pages already touched.

#include <algorithm>
#include <cstdint>
#include <memory>

namespace engine {

class KeptBuffer {
 public:
  // `step_bound`: growth doubles up to this, then takes just what is asked.
  explicit KeptBuffer(std::uint64_t step_bound) : step_bound_(step_bound) {}

  // Room for `size` bytes; what was held is not kept.
  unsigned char* Reserve(std::uint64_t size) {
    if (size > capacity_) {
      std::uint64_t grown = std::max<std::uint64_t>(size, std::min<std::uint64_t>(capacity_ * 2, step_bound_));
      data_.reset(new unsigned char[grown]);
      capacity_ = grown;
    }
    return data_.get();
  }
  unsigned char* data() const { return data_.get(); }
  // Gives the memory back.
  void Release() {
    data_.reset();
    capacity_ = 0;
  }

 private:
  std::uint64_t step_bound_;
  std::unique_ptr<unsigned char[]> data_;
  std::uint64_t capacity_ = 0;
};

}  // namespace engine
