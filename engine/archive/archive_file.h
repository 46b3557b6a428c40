#pragma once
// The archive file as the index reads it, and the two failures its reading
// throws. Internal to the archive wing.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/unique_fd.h"

namespace engine {

using Bytes = std::vector<unsigned char>;

[[noreturn]] void NotAnArchive(const std::string& why);
[[noreturn]] void Damaged(const std::string& why);

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path);

  std::uint64_t size() const { return size_; }
  int fd() const { return fd_.get(); }

  // Exactly `count` bytes at `offset`; the caller has checked they lie inside the file.
  Bytes Read(std::uint64_t offset, std::uint64_t count) const;
  // Exactly `count` bytes at `offset` into `bytes`; the same promise as Read.
  void ReadInto(unsigned char* bytes, std::uint64_t offset, std::uint64_t count) const;

 private:
  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace engine
