#pragma once
// One read of the archive that serves many small entries: they lie one after
// another, so a window of a few mebibytes read at once holds the next ones.
// The window lasts while the archive stays open, and the archive is taken not
// to change meanwhile, as its directory is.

#include <cstdint>

#include "engine/extract/kept_buffer.h"
#include "engine/io/multi_part_file.h"

namespace engine {

class ArchiveWindow {
 public:
  // What one read takes in.
  static constexpr std::uint64_t kSize = 2u << 20;

  explicit ArchiveWindow(const MultiPartFile& archive) : archive_(archive), bytes_(kSize) {}

  // `count` bytes (at most kSize) of the archive from `offset`, `got` of
  // them there (fewer only at its end).
  const unsigned char* Bytes(std::uint64_t offset, std::uint64_t count, std::uint64_t& got);

  // Gives the memory back; the next call reads afresh.
  void Release();

 private:
  const MultiPartFile& archive_;
  KeptBuffer bytes_;
  std::uint64_t start_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace engine
