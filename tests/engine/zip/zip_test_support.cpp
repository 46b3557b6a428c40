/*
 * Helpers the zip tests share: listing an archive's entry names through unzip, setting a file's
 * times, reading its stat, making repeatable pseudo-random bytes from a seed, and dropping the
 * capabilities that let root read any file.
 */
#include "tests/engine/zip/zip_test_support.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "tests/support/tools.h"

namespace zip_testing {

namespace fs = std::filesystem;
using testing_support::Run;
using testing_support::ShellQuote;

std::vector<std::string> Names(const fs::path& archive) {
  auto result = Run("unzip -Z1 " + ShellQuote(archive.string()));
  std::vector<std::string> names;
  // On failure the list holds one marker string carrying unzip's output, so a comparison against
  // expected names fails and shows why.
  if (result.exit_code != 0) return {"<unzip -Z1 failed: " + result.output + ">"};
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

void SetMtime(const fs::path& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // Access and modification time both get the same second; the call's result is not checked.
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

struct stat StatOf(const fs::path& path) {
  // Zeroed first, so a failed stat returns all-zero fields.
  struct stat info {};
  stat(path.c_str(), &info);
  return info;
}

std::string Bytes(size_t size, unsigned seed) {
  // The same seed gives the same bytes on every run; each byte is the low 8 bits of one generator
  // output.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(generator());
  return bytes;
}

void DropFileReadOverride() { testing_support::DropCapabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}); }

}  // namespace zip_testing
