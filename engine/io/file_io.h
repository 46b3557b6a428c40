#pragma once
// Whole reads and writes over the system calls, which may stop short or be
// interrupted by a signal. Both keep errno from the call that failed.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace engine {

// Up to `count` bytes at `offset`; fewer only at the end of the file.
// -1 on a read error.
std::int64_t ReadFullyAt(int fd, void* into, std::size_t count, std::uint64_t offset);

// Up to `count` bytes of the archive at `offset`; fewer only at the end of
// the file. A read error throws common::FailureFromErrno(errno, "Cannot
// read", "the archive"); a caller that needs all of them says what is
// damaged when fewer come.
std::uint64_t ReadAt(int fd, void* into, std::uint64_t count, std::uint64_t offset);

// Up to `count` bytes from the file's position; fewer only at the end of the
// file. -1 on a read error.
std::int64_t ReadFully(int fd, void* into, std::size_t count);
// All of `size` bytes at the file's position; false on a write error.
bool WriteFully(int fd, const void* data, std::size_t size);
// All of `size` bytes at `offset`; false on a write error.
bool WriteFullyAt(int fd, const void* data, std::size_t size, std::uint64_t offset);

}  // namespace engine
