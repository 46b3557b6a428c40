#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "common/drive_map.h"

namespace fuzzing {

namespace fs = std::filesystem;

Scratch& Scratch::Get() {
  static Scratch scratch;
  return scratch;
}

Scratch::Scratch() {
  std::string pattern = (fs::temp_directory_path() / "tarvo-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("mkdtemp failed");
  base_ = pattern;
  fs::create_directory(base_ / "in");
  fs::create_directory(base_ / "out");
  common::DriveMap::Install(common::DriveMap({{'C', base_ / "in"}, {'D', base_ / "out"}}, 'C'));
}

Scratch::~Scratch() {
  // Runs when the process ends normally; an input that crashed leaves its files to look at.
  std::error_code ec;
  fs::remove_all(base_, ec);
}

void Scratch::WriteArchive(const std::uint8_t* data, std::size_t size) const {
  int fd = open(archive_native().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot write the input archive");
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) Fail("cannot write the input archive");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  abort();
}

}  // namespace fuzzing
