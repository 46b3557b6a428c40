#include "engine/compression_choice.h"

#include <fcntl.h>
#include <libdeflate.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/failure.h"
#include "engine/unique_fd.h"

namespace engine {

namespace {

std::vector<unsigned char> ReadStart(const ItemFile& file) {
  UniqueFd fd(open(file.native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) throw common::FailureFromErrno(errno, "Cannot read", file.windows_path);
  std::vector<unsigned char> data(kProbeBytes);
  size_t filled = 0;
  while (filled < data.size()) {
    ssize_t n = read(fd.get(), data.data() + filled, data.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw common::FailureFromErrno(errno, "Cannot read", file.windows_path);
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  data.resize(filled);
  return data;
}

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

}  // namespace

int DeflateLevelFor(std::uint64_t size) {
  (void)size;
  return 6;
}

bool DeflateHelps(const ItemFile& file) {
  std::vector<unsigned char> data = ReadStart(file);
  if (data.empty()) return false;
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(DeflateLevelFor(data.size())));
  if (!compressor) throw common::Failure(common::kInternalError, "Cannot start compressing " + file.windows_path);
  std::vector<unsigned char> out(data.size());
  // Zero when the result would not be smaller than the input.
  return libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data(), data.size() - 1) > 0;
}

}  // namespace engine
