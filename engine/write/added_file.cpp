#include "engine/write/added_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/failure.h"
#include "engine/io/file_io.h"

namespace engine {

bool SameVersion(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

AddedFile::AddedFile(const ItemFile& file) : file_(file) {
  // O_NONBLOCK: should the name now be a FIFO, opening must not hang.
  fd_.reset(open(file.native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd_) ReadFailed(errno);
  struct stat now;
  if (fstat(fd_.get(), &now) != 0) ReadFailed(errno);
  if (!SameVersion(now, file.info)) Changed();
}

std::size_t AddedFile::Read(unsigned char* data, std::size_t size) {
  const std::int64_t got = ReadFully(fd_.get(), data, size);
  if (got < 0) ReadFailed(errno);
  const auto filled = static_cast<std::size_t>(got);
  read_ += filled;
  if (read_ > static_cast<std::uint64_t>(file_.info.st_size)) Changed();
  return filled;
}

void AddedFile::Finish() {
  // One byte more tells a file that grew past its listed size.
  unsigned char extra;
  if (read_ != static_cast<std::uint64_t>(file_.info.st_size) || Read(&extra, 1) != 0) Changed();
  struct stat now;
  if (fstat(fd_.get(), &now) != 0) ReadFailed(errno);
  if (!SameVersion(now, file_.info)) Changed();
}

void AddedFile::Changed() const {
  throw common::Failure(common::kPathFileAccessError,
                        "The file " + file_.windows_path + " changed while it was being added");
}

void AddedFile::ReadFailed(int error) const {
  throw common::FailureFromErrno(error, "Cannot read", file_.windows_path);
}

}  // namespace engine
