#include "engine/write/replacement_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/failure.h"
#include "engine/io/file_io.h"
#include "engine/io/unnamed_file.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Writes gather up to this much: one call a megabyte, not one a header.
constexpr std::size_t kBuffer = 1 << 20;
// Written bytes are handed to the disk in steps of this much.
constexpr std::uint64_t kWritebackStep = 16 << 20;

// Errors that say "not this way here", after which a plainer way is tried.
bool NotSupported(int error) {
  return error == EOPNOTSUPP || error == ENOTSUP || error == EXDEV || error == EINVAL || error == ENOSYS ||
         error == ENOTTY || error == EISDIR;
}

}  // namespace

ReplacementFile::ReplacementFile(const fs::path& target, std::string windows_path, const struct stat* original,
                                 LateClose* discards)
    : target_(target), windows_path_(std::move(windows_path)), discards_(discards) {
  directory_.reset(open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory_) Fail(errno);
  fd_ = OpenUnnamed(directory_.get(), O_RDWR | O_CLOEXEC, 0666);
  if (!fd_) {
    // No unnamed files here: a named one, which a kill would leave behind.
    for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
      std::string candidate = TemporaryName(target.filename().string());
      fd_.reset(openat(directory_.get(), candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd_) {
        temp_name_ = candidate;
      } else if (errno != EEXIST) {
        Fail(errno);
      }
    }
    if (!fd_) Fail(EEXIST);
  }
  if (original) {
    // The replacement keeps the archive's permissions and, where allowed, its owner.
    if (fchmod(fd_.get(), original->st_mode & 07777) != 0) Fail(errno);
    if (fchown(fd_.get(), original->st_uid, original->st_gid) != 0) {
      // Not allowed to give it away: it stays ours, as a fresh file would.
    }
  }
  struct stat info;
  if (fstat(fd_.get(), &info) == 0 && info.st_blksize > 0) block_size_ = static_cast<std::uint64_t>(info.st_blksize);
  buffer_.reserve(kBuffer);
}

ReplacementFile::~ReplacementFile() {
  if (committed_) return;
  if (!temp_name_.empty()) unlinkat(directory_.get(), temp_name_.c_str(), 0);
  if (discards_) discards_->Close(std::move(fd_));
}

void ReplacementFile::Fail(int error) const {
  throw common::FailureFromErrno(error, "Cannot write the archive", windows_path_);
}

void ReplacementFile::Flush() {
  if (buffer_.empty()) return;
  if (!WriteFullyAt(fd_.get(), buffer_.data(), buffer_.size(), position_ - buffer_.size())) Fail(errno);
  buffer_.clear();
  StartWriteback();
}

void ReplacementFile::StartWriteback() {
  // The disk starts on what is written while the rest is still being made,
  // so the flush before the commit has little left to wait for.
  const std::uint64_t end = position_ - buffer_.size();
  if (end - written_back_ < kWritebackStep) return;
  sync_file_range(fd_.get(), static_cast<off64_t>(written_back_), static_cast<off64_t>(end - written_back_),
                  SYNC_FILE_RANGE_WRITE);  // only a hint: a failure shows in the fsync
  written_back_ = end;
}

void ReplacementFile::Write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  if (buffer_.size() + size > kBuffer) {
    Flush();
    if (size >= kBuffer) {
      if (!WriteFullyAt(fd_.get(), bytes, size, position_)) Fail(errno);
      position_ += size;
      return;
    }
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  position_ += size;
}

void ReplacementFile::WriteAt(std::uint64_t offset, const std::string& bytes) {
  Flush();
  if (!WriteFullyAt(fd_.get(), bytes.data(), bytes.size(), offset)) Fail(errno);
}

void ReplacementFile::Truncate(std::uint64_t offset) {
  Flush();
  if (ftruncate(fd_.get(), static_cast<off_t>(offset)) != 0) Fail(errno);
  position_ = offset;
}

void ReplacementFile::CopyFrom(int source, std::uint64_t offset, std::uint64_t length) {
  Flush();
  // Blocks are shared only whole, and only where both files agree on where
  // a block starts: the bytes around the shared middle are copied.
  if (may_clone_ && length >= 2 * block_size_ && offset % block_size_ == position_ % block_size_) {
    std::uint64_t head = (block_size_ - offset % block_size_) % block_size_;
    CopyPlain(source, offset, head);
    offset += head;
    length -= head;
    file_clone_range range{};
    range.src_fd = source;
    range.src_offset = offset;
    range.src_length = length / block_size_ * block_size_;
    range.dest_offset = position_;
    if (ioctl(fd_.get(), FICLONERANGE, &range) == 0) {
      offset += range.src_length;
      length -= range.src_length;
      position_ += range.src_length;
    } else if (NotSupported(errno) || errno == EBADF) {
      may_clone_ = false;
    } else {
      Fail(errno);
    }
  }
  CopyPlain(source, offset, length);
  StartWriteback();
}

void ReplacementFile::CopyPlain(int source, std::uint64_t offset, std::uint64_t length) {
  while (length > 0 && may_copy_range_) {
    loff_t in = static_cast<loff_t>(offset);
    loff_t out = static_cast<loff_t>(position_);
    ssize_t n = copy_file_range(source, &in, fd_.get(), &out, std::min<std::uint64_t>(length, 1 << 30), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && NotSupported(errno)) {
      may_copy_range_ = false;
      break;
    }
    if (n < 0) Fail(errno);
    if (n == 0) {
      throw common::Failure(common::kPathFileAccessError,
                            "The archive " + windows_path_ + " changed while it was being rewritten");
    }
    offset += static_cast<std::uint64_t>(n);
    position_ += static_cast<std::uint64_t>(n);
    length -= static_cast<std::uint64_t>(n);
  }
  // Where the kernel cannot copy between these files: through memory.
  std::vector<char> piece;
  while (length > 0) {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kBuffer)));
    std::int64_t n = ReadFullyAt(source, piece.data(), piece.size(), offset);
    if (n < 0) Fail(errno);
    if (n == 0) {
      throw common::Failure(common::kPathFileAccessError,
                            "The archive " + windows_path_ + " changed while it was being rewritten");
    }
    if (!WriteFullyAt(fd_.get(), piece.data(), static_cast<std::size_t>(n), position_)) Fail(errno);
    position_ += static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::uint64_t>(n);
  }
}

void ReplacementFile::Commit(bool replace) {
  // On disk in full before it takes the archive's name; then the name change itself.
  Flush();
  if (fsync(fd_.get()) != 0) Fail(errno);
  const std::string name = target_.filename().string();
  // Without `replace`, a file that took the name meanwhile stays: this one fails with EEXIST.
  if (temp_name_.empty()) {
    if (!LinkUnnamed(fd_.get(), directory_.get(), name, replace, temp_name_)) Fail(errno);
    if (temp_name_.empty()) {
      // A new archive appears whole, under its own name, in one step.
      committed_ = true;
      fsync(directory_.get());  // some file systems refuse this; the link is made either way
      return;
    }
    // A name cannot be linked over an existing file: a temporary name first,
    // then a rename over the archive. Only a kill between the two leaves it.
  }
  if (!RenameInDirectory(directory_.get(), temp_name_, name, replace)) Fail(errno);
  committed_ = true;
  fsync(directory_.get());  // some file systems refuse this; the rename is done either way
}

}  // namespace engine
