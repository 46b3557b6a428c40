#include "engine/extract/archive_window.h"

#include <algorithm>

#include "engine/extract/entry_checks.h"

namespace engine {

const unsigned char* ArchiveWindow::Bytes(std::uint64_t offset, std::uint64_t count, std::uint64_t& got) {
  if (offset >= start_ && offset - start_ < size_) {
    got = std::min(count, size_ - (offset - start_));
    if (got == count || size_ < kSize) return bytes_.data() + (offset - start_);
  }
  size_ = ReadArchiveAt(archive_, bytes_.Reserve(kSize), kSize, offset);
  start_ = offset;
  got = std::min(count, size_);
  return bytes_.data();
}

void ArchiveWindow::Release() {
  bytes_.Release();
  start_ = 0;
  size_ = 0;
}

}  // namespace engine
