#pragma once
// Files read and written through memory maps, for entries too large for the
// extraction's buffers. A mapped file that shrinks under us raises SIGBUS on
// access; RunGuarded turns that into a false return instead of a crash.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace engine {

// A read-only or read-write shared mapping of part of a file; unmapped when dropped.
class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // Maps `length` bytes of `fd` from `offset` (any alignment). False when the
  // system refuses, with errno set; the caller then takes another way.
  bool Map(int fd, std::uint64_t offset, std::uint64_t length, bool writable);

  unsigned char* data() const { return data_; }
  std::uint64_t length() const { return length_; }

  // Lets the pages go from this process; the file's cached pages keep what was written.
  void Release() const;

 private:
  void* base_ = nullptr;
  std::size_t mapped_ = 0;
  unsigned char* data_ = nullptr;
  std::uint64_t length_ = 0;
};

// Runs `body(context)`; false when a mapped file went short under it (SIGBUS).
// `body` must hold no object with a destructor: it may be left midway.
bool RunGuarded(void (*body)(void*), void* context);

}  // namespace engine
