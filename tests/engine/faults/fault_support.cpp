#include "tests/engine/faults/fault_support.h"

#include <linux/capability.h>

#include <random>

#include "tests/support/tools.h"

namespace fault_testing {

namespace fs = std::filesystem;
using testing_support::Run;
using testing_support::ShellQuote;

void DropFileModeOverride() {
  testing_support::DropCapabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER});
}

std::string Sha256(const fs::path& file) {
  auto result = Run("sha256sum " + ShellQuote(file.string()));
  if (result.exit_code != 0) return "<sha256sum failed: " + result.output + ">";
  return result.output.substr(0, 64);
}

bool UnzipTestPasses(const fs::path& archive, std::string* output) {
  auto result = Run("unzip -tq " + ShellQuote(archive.string()));
  if (output) *output = result.output;
  return result.exit_code == 0;
}

std::string MixedBytes(std::size_t size, unsigned seed) {
  static const char* kWords[] = {"archive ", "entry ", "zip ", "data ", "tarvo ", "\n", "0123 ", "bytes "};
  std::mt19937 generator(seed);
  std::string bytes;
  bytes.reserve(size + 16);
  while (bytes.size() < size) {
    if (generator() % 4 == 0) {
      bytes += kWords[generator() % 8];
    } else {
      for (int i = 0; i < 8; ++i) bytes += static_cast<char>(generator());
    }
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace fault_testing
