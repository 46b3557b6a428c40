#pragma once
// Pieces shared by the fuzz targets: one scratch directory per process, with
// drive C: holding the archive under test and drive D: the destinations.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/decode/decoder.h"

namespace fuzzing {

class Scratch {
 public:
  // Made on first use under $TMPDIR, and removed with everything in it when
  // the process ends normally; installs the drive map C: -> in/, D: -> out/.
  static Scratch& Get();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::filesystem::path base() const { return base_; }
  std::filesystem::path archive_native() const { return base_ / "in" / "input.zip"; }
  static constexpr const char* kArchive = "C:\\input.zip";
  std::filesystem::path out_root() const { return base_ / "out"; }

  // Writes the input bytes where kArchive points.
  void WriteArchive(const std::uint8_t* data, std::size_t size) const;

 private:
  Scratch();
  std::filesystem::path base_;
};

// The input handed over `piece` bytes a read at most, as a file or a
// decoder ahead of the reader would.
class PieceSource : public engine::ByteSource {
 public:
  PieceSource(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  std::size_t Read(std::uint8_t* into, std::size_t max) override {
    std::size_t n = std::min({max, piece_, size_ - at_});
    std::memcpy(into, data_ + at_, n);
    at_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// Aborts with a message: the fuzzer reports the input as a crash.
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzzing
