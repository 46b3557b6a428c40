#pragma once
// The archive file as the index reads it (every part of a split one), and
// the two failures its reading throws. Internal to the archive wing, but
// for the parts, which the extraction opens again.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "engine/io/multi_part_file.h"

namespace engine {

using Bytes = std::vector<unsigned char>;

[[noreturn]] void NotAnArchive(const std::string& why);
[[noreturn]] void Damaged(const std::string& why);

// A split archive one of whose parts is not beside it: kNotAnArchive, with
// the part's file name for the user.
struct MissingPart : common::Failure {
  MissingPart(const std::string& why, std::string name)
      : common::Failure(common::kNotAnArchive, "This is not a readable ZIP archive: " + why), part(std::move(name)) {}
  std::string part;
};

// The parts of a split archive whose last one, with the end record, is
// `path` (its number `last_disk`): beside it, of the same name, ".z01",
// ".z02" and so on (".Z01" where the name's extension is upper case), then
// `path` itself. Throws common::Failure(kNotAnArchive) naming a part that is
// missing or cannot be opened.
MultiPartFile OpenArchiveParts(const std::filesystem::path& path, std::uint32_t last_disk);

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path);

  std::uint64_t size() const { return size_; }
  const MultiPartFile& bytes() const { return file_; }

  // Reads the whole split archive whose last part this file is; gives where
  // that part starts now.
  std::uint64_t JoinParts(const std::filesystem::path& path, std::uint32_t last_disk);

  // Exactly `count` bytes at `offset`; the caller has checked they lie inside the file.
  Bytes Read(std::uint64_t offset, std::uint64_t count) const;
  // Exactly `count` bytes at `offset` into `bytes`; the same promise as Read.
  void ReadInto(unsigned char* bytes, std::uint64_t offset, std::uint64_t count) const;

 private:
  MultiPartFile file_;
  std::uint64_t size_ = 0;
};

}  // namespace engine
