#include "engine/write/compression_choice.h"

#include <fcntl.h>
#include <libdeflate.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/failure.h"
#include "engine/io/file_io.h"
#include "engine/io/unique_fd.h"

namespace engine {

namespace {

std::vector<unsigned char> ReadStart(const ItemFile& file) {
  UniqueFd fd(open(file.native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) throw common::FailureFromErrno(errno, "Cannot read", file.windows_path);
  std::vector<unsigned char> data(kProbeBytes);
  const std::int64_t filled = ReadFully(fd.get(), data.data(), data.size());
  if (filled < 0) throw common::FailureFromErrno(errno, "Cannot read", file.windows_path);
  data.resize(static_cast<std::size_t>(filled));
  return data;
}

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

}  // namespace

// Measured with bench/deflate_levels on 7,600 headers, sources,
// documentation and logs of this system, by size class, against zlib's level
// 6: libdeflate's level 6 came out 0.1% to 0.6% smaller in every class from
// 1 KiB to 16 MiB, and took 3.8 s where zlib took 8.8 s on the 50 MB above
// 256 KiB. Level 5 was 0.9% to 1.2% larger above 16 KiB, too close to the 1%
// an archive may exceed zip's; levels 8 and 9 saved 0.25% to 2.5% for 1.5 to
// 4 times the time, and an add is bound by deflate's time. On random words
// (the benchmark's corpora) libdeflate does 3% worse than zlib at every level
// up to 9, yet Info-ZIP's archives of them come out larger still. So one
// level serves every size.
int DeflateLevelFor(std::uint64_t /*size*/) { return 6; }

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
