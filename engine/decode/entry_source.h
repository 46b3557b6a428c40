#pragma once
// Where an entry's compressed bytes come from: a span of the archive file,
// read a piece at a time, or bytes already in memory.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/decode/decoder.h"
#include "engine/io/multi_part_file.h"

namespace engine {

// `size` bytes of the archive from `offset`. A file that ends sooner is a
// damaged archive, named after `entry_name` in the failure.
class ArchiveSpanSource : public ByteSource {
 public:
  // `archive` outlives this.
  ArchiveSpanSource(const MultiPartFile& archive, std::uint64_t offset, std::uint64_t size, std::string entry_name);
  std::size_t Read(std::uint8_t* data, std::size_t max) override;

 private:
  const MultiPartFile& archive_;
  std::uint64_t at_;
  std::uint64_t left_;
  std::string entry_name_;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
  std::size_t Read(std::uint8_t* data, std::size_t max) override;
  // Everything not yet read, without a copy: `size` of it from the result.
  const std::uint8_t* TakeAll(std::size_t& size) {
    const std::uint8_t* all = data_;
    size = left_;
    data_ += left_;
    left_ = 0;
    return all;
  }

 private:
  const std::uint8_t* data_;
  std::size_t left_;
};

// Exactly `size` bytes from `source`; throws DecodeError when it runs out.
void ReadExactly(ByteSource& source, std::uint8_t* data, std::size_t size);

}  // namespace engine
