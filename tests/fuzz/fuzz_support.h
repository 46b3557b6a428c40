#pragma once
// Pieces shared by the fuzz targets: one scratch directory per process, with
// drive C: holding the archive under test and drive D: the destinations.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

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

// Aborts with a message: the fuzzer reports the input as a crash.
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzzing
