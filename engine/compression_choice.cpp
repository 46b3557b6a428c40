#include "engine/compression_choice.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

#include "common/failure.h"

namespace engine {

namespace {

std::vector<unsigned char> ReadStart(const ItemFile& file) {
  int fd = open(file.native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw common::FailureFromErrno(errno, "Cannot read", file.windows_path);
  std::vector<unsigned char> data(kProbeBytes);
  size_t filled = 0;
  while (filled < data.size()) {
    ssize_t n = read(fd, data.data() + filled, data.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      close(fd);
      throw common::FailureFromErrno(error, "Cannot read", file.windows_path);
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  close(fd);
  data.resize(filled);
  return data;
}

}  // namespace

bool DeflateHelps(const ItemFile& file) {
  std::vector<unsigned char> data = ReadStart(file);
  if (data.empty()) return false;
  z_stream stream{};
  // Raw deflate, as stored in a ZIP entry.
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw common::Failure(common::kInternalError, "Cannot start compressing " + file.windows_path);
  }
  std::vector<unsigned char> out(deflateBound(&stream, data.size()));
  stream.next_in = data.data();
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  size_t packed = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) {
    throw common::Failure(common::kInternalError, "Cannot compress " + file.windows_path);
  }
  return packed < data.size();
}

}  // namespace engine
