#include "engine/archive_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "common/failure.h"
#include "engine/central_directory.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Follows links one hop at a time, so a link to a file not yet made resolves too.
fs::path ResolveLinks(fs::path path, const std::string& windows_path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      std::error_code ec;
      if (fs::exists(path, ec)) return fs::canonical(path);
      fs::path parent = fs::canonical(path.parent_path(), ec);
      if (ec || !fs::is_directory(parent, ec)) {
        throw common::Failure(common::kPathNotFound, "Path not found: " + windows_path);
      }
      return parent / path.filename();
    }
    fs::path target = fs::read_symlink(path);
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  throw common::Failure(common::kPathFileAccessError, "Too many levels of links: " + windows_path);
}

std::string RandomSuffix() {
  static std::mt19937 generator{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<size_t> pick(0, sizeof(kLetters) - 2);
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[pick(generator)];
  return suffix;
}

bool WriteAll(int fd, const void* data, size_t size) {
  auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAllAt(int fd, const char* bytes, size_t size, zip_uint64_t offset) {
  while (size > 0) {
    ssize_t n = pwrite(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<zip_uint64_t>(n);
  }
  return true;
}

// libzip writes each entry as a header, its data in small pieces, and the
// header again; gathered here, most of that is one write call per megabyte.
constexpr size_t kWriteBuffer = 1 << 20;
// libzip reads each entry it keeps as a header, its name and its data in
// small pieces; served from one read a megabyte, rather than a call apiece.
constexpr size_t kReadAhead = 1 << 20;

}  // namespace

ArchiveFile::ArchiveFile(const fs::path& native, std::string windows_path)
    : windows_path_(std::move(windows_path)) {
  zip_error_init(&error_);
  real_ = ResolveLinks(native, windows_path_);
  original_fd_ = open(real_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (original_fd_ < 0) {
    if (errno == ENOENT) return;  // a new archive
    throw common::FailureFromErrno(errno, "Cannot open the archive", windows_path_);
  }
  try {
    if (fstat(original_fd_, &original_) != 0) {
      throw common::FailureFromErrno(errno, "Cannot open the archive", windows_path_);
    }
    if (S_ISDIR(original_.st_mode)) {
      throw common::Failure(common::kPathFileAccessError, windows_path_ + " is a directory, not an archive");
    }
    if (!S_ISREG(original_.st_mode)) {
      throw common::Failure(common::kPathFileAccessError, windows_path_ + " is not a regular file");
    }
    identity_ = FileIdentity{original_.st_dev, original_.st_ino};
    if (original_.st_size > 0) {
      // libzip does not look for a stub whose offsets were never adjusted;
      // the engine's own reader knows where the archive really starts.
      CentralDirectory directory;
      try {
        directory = ReadCentralDirectory(real_);
      } catch (const common::Failure& failure) {
        throw common::Failure(failure.number(),
                              "Cannot add to " + windows_path_ + ": " + failure.description());
      }
      base_offset_ = directory.base_offset;
      stub_length_ = std::max(directory.stub_length, directory.base_offset);
      if (stub_length_ > static_cast<zip_uint64_t>(original_.st_size)) {
        throw common::Failure(common::kDamagedArchive, "The archive " + windows_path_ + " is damaged");
      }
    }
  } catch (...) {
    close(original_fd_);
    zip_error_fini(&error_);
    throw;
  }
}

ArchiveFile::~ArchiveFile() {
  RemoveTemp();
  if (original_fd_ >= 0) close(original_fd_);
  zip_error_fini(&error_);
}

ArchiveHandle ArchiveFile::Open() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&ArchiveFile::Callback, this, &error);
  if (!source) throw FailureFromZipError(&error, common::kInternalError, "Cannot open " + windows_path_);
  zip_t* archive = zip_open_from_source(source, ZIP_CREATE, &error);
  if (!archive) {
    zip_source_free(source);
    throw FailureFromZipError(&error, common::kNotAnArchive, "Cannot open the archive " + windows_path_);
  }
  zip_error_fini(&error);
  return ArchiveHandle(archive);
}

zip_int64_t ArchiveFile::Callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  return static_cast<ArchiveFile*>(user)->Handle(data, len, cmd);
}

zip_int64_t ArchiveFile::SystemError(int zip_code, int system_code) {
  zip_error_set(&error_, zip_code, system_code);
  return -1;
}

zip_uint64_t ArchiveFile::size() const {
  return original_fd_ < 0 ? 0 : static_cast<zip_uint64_t>(original_.st_size) - base_offset_;
}

zip_int64_t ArchiveFile::Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  const zip_uint64_t view_size = size();
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
      // libzip takes "read error, no such file" to mean: create the archive.
      if (original_fd_ < 0) return SystemError(ZIP_ER_READ, ENOENT);
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
      if (!st) return -1;
      zip_stat_init(st);
      st->size = view_size;
      st->mtime = original_.st_mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(*st);
    }
    case ZIP_SOURCE_OPEN:
      if (original_fd_ < 0) return SystemError(ZIP_ER_READ, ENOENT);
      read_position_ = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      zip_uint64_t left = read_position_ < view_size ? view_size - read_position_ : 0;
      size_t want = static_cast<size_t>(std::min(len, left));
      ssize_t n = Read(static_cast<char*>(data), want);
      if (n < 0) return SystemError(ZIP_ER_READ, errno);
      read_position_ += static_cast<zip_uint64_t>(n);
      if (progress_) progress_->Add(static_cast<std::uint64_t>(n));
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t position = zip_source_seek_compute_offset(read_position_, view_size, data, len, &error_);
      if (position < 0) return -1;
      read_position_ = static_cast<zip_uint64_t>(position);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(read_position_);
    case ZIP_SOURCE_BEGIN_WRITE:
      return BeginWrite() ? 0 : -1;
    case ZIP_SOURCE_WRITE:
      if (!Write(static_cast<const char*>(data), static_cast<size_t>(len))) return SystemError(ZIP_ER_WRITE, errno);
      return static_cast<zip_int64_t>(len);
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &error_);
      if (!args) return -1;
      zip_uint64_t end = std::max(written_end_, buffer_start_ + buffer_.size());
      zip_int64_t position = args->whence == SEEK_SET   ? args->offset
                             : args->whence == SEEK_CUR ? static_cast<zip_int64_t>(write_position_) + args->offset
                             : args->whence == SEEK_END ? static_cast<zip_int64_t>(end) + args->offset
                                                        : -1;
      if (position < 0) return SystemError(ZIP_ER_SEEK, EINVAL);
      // Positions are absolute in the file; the stub in front stays as copied.
      if (static_cast<zip_uint64_t>(position) < stub_length_) return SystemError(ZIP_ER_INTERNAL, 0);
      write_position_ = static_cast<zip_uint64_t>(position);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      // Absolute positions: libzip records them as the entries' offsets, so a
      // kept stub yields an archive whose offsets need no adjusting.
      return static_cast<zip_int64_t>(write_position_);
    case ZIP_SOURCE_COMMIT_WRITE:
      return CommitWrite() ? 0 : -1;
    case ZIP_SOURCE_ROLLBACK_WRITE:
      RemoveTemp();
      return 0;
    case ZIP_SOURCE_REMOVE:
      // Only asked for when no entry would remain, which an add never leaves.
      return SystemError(ZIP_ER_INTERNAL, 0);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, len);
    case ZIP_SOURCE_FREE:
      return 0;  // this object owns itself
    default:
      return SystemError(ZIP_ER_OPNOTSUPP, 0);
  }
}

ssize_t ArchiveFile::Read(char* data, size_t want) {
  const zip_uint64_t at = base_offset_ + read_position_;
  if (want >= kReadAhead) {
    ssize_t n;
    do {
      n = pread(original_fd_, data, want, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    return n;
  }
  if (at < read_ahead_start_ || at + want > read_ahead_start_ + read_ahead_.size()) {
    read_ahead_.resize(kReadAhead);
    ssize_t n;
    do {
      n = pread(original_fd_, read_ahead_.data(), kReadAhead, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      read_ahead_.clear();
      return -1;
    }
    read_ahead_.resize(static_cast<size_t>(n));
    read_ahead_start_ = at;
  }
  size_t got = static_cast<size_t>(std::min<zip_uint64_t>(want, read_ahead_start_ + read_ahead_.size() - at));
  std::memcpy(data, read_ahead_.data() + (at - read_ahead_start_), got);
  return static_cast<ssize_t>(got);
}

bool ArchiveFile::BeginWrite() {
  RemoveTemp();
  fs::path dir = real_.parent_path();
  std::string prefix = "." + real_.filename().string() + ".tarvo-partial-";
  for (int attempt = 0; attempt < 100 && temp_fd_ < 0; ++attempt) {
    fs::path candidate = dir / (prefix + RandomSuffix());
    temp_fd_ = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp_fd_ >= 0) {
      temp_ = candidate;
    } else if (errno != EEXIST) {
      return SystemError(ZIP_ER_TMPOPEN, errno), false;
    }
  }
  if (temp_fd_ < 0) return SystemError(ZIP_ER_TMPOPEN, EEXIST), false;

  if (original_fd_ >= 0) {
    // The replacement keeps the archive's permissions and, where allowed, its owner.
    if (fchmod(temp_fd_, original_.st_mode & 07777) != 0) return SystemError(ZIP_ER_TMPOPEN, errno), false;
    if (fchown(temp_fd_, original_.st_uid, original_.st_gid) != 0) {
      // Not allowed to give it away: it stays ours, as a fresh file would.
    }
    char buffer[65536];
    for (zip_uint64_t done = 0; done < stub_length_;) {
      size_t want = static_cast<size_t>(std::min<zip_uint64_t>(sizeof(buffer), stub_length_ - done));
      ssize_t n = pread(original_fd_, buffer, want, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return SystemError(ZIP_ER_READ, n < 0 ? errno : EIO), false;
      if (!WriteAll(temp_fd_, buffer, static_cast<size_t>(n))) return SystemError(ZIP_ER_WRITE, errno), false;
      done += static_cast<zip_uint64_t>(n);
    }
  }
  write_position_ = buffer_start_ = written_end_ = stub_length_;
  buffer_.clear();
  buffer_.reserve(kWriteBuffer);
  return true;
}

bool ArchiveFile::Write(const char* data, size_t size) {
  // Into the buffer when it continues or overwrites what the buffer holds.
  bool inside = write_position_ >= buffer_start_ && write_position_ - buffer_start_ <= buffer_.size() &&
                write_position_ - buffer_start_ + size <= kWriteBuffer;
  if (!inside) {
    if (!Flush()) return false;
    buffer_start_ = write_position_;
    if (size >= kWriteBuffer) {
      if (!WriteAllAt(temp_fd_, data, size, write_position_)) return false;
      write_position_ += size;
      written_end_ = std::max(written_end_, write_position_);
      buffer_start_ = write_position_;
      return true;
    }
  }
  size_t at = static_cast<size_t>(write_position_ - buffer_start_);
  if (at + size > buffer_.size()) buffer_.resize(at + size);
  std::copy(data, data + size, buffer_.begin() + static_cast<std::ptrdiff_t>(at));
  write_position_ += size;
  return true;
}

bool ArchiveFile::Flush() {
  if (buffer_.empty()) return true;
  if (!WriteAllAt(temp_fd_, buffer_.data(), buffer_.size(), buffer_start_)) return false;
  written_end_ = std::max(written_end_, buffer_start_ + buffer_.size());
  buffer_.clear();
  return true;
}

bool ArchiveFile::CommitWrite() {
  // On disk in full before it takes the archive's name; then the name change itself.
  if (!Flush()) return SystemError(ZIP_ER_WRITE, errno), false;
  if (fsync(temp_fd_) != 0) return SystemError(ZIP_ER_WRITE, errno), false;
  int fd = temp_fd_;
  temp_fd_ = -1;
  if (close(fd) != 0) return SystemError(ZIP_ER_WRITE, errno), false;
  if (rename(temp_.c_str(), real_.c_str()) != 0) return SystemError(ZIP_ER_RENAME, errno), false;
  temp_.clear();
  int dir = open(real_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);  // some file systems refuse this; the rename is done either way
    close(dir);
  }
  return true;
}

void ArchiveFile::RemoveTemp() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  if (temp_fd_ >= 0) close(temp_fd_);
  temp_fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace engine
