#include "engine/archive/archive_file.h"

#include "common/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/failure.h"
#include "engine/io/file_io.h"

namespace engine {

void NotAnArchive(const std::string& why) {
  throw common::Failure(common::kNotAnArchive, "This is not a readable ZIP archive: " + why);
}
void Damaged(const std::string& why) {
  throw common::Failure(common::kDamagedArchive, "The archive is damaged: " + why);
}

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (!fd_) NotAnArchive(std::string("it cannot be opened (") + common::ErrorText(errno) + ")");
  struct stat info;
  if (fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) NotAnArchive("it is not a file");
  size_ = static_cast<std::uint64_t>(info.st_size);
}

Bytes ReadOnlyFile::Read(std::uint64_t offset, std::uint64_t count) const {
  Bytes bytes(count);
  ReadInto(bytes.data(), offset, count);
  return bytes;
}

void ReadOnlyFile::ReadInto(unsigned char* bytes, std::uint64_t offset, std::uint64_t count) const {
  if (ReadAt(fd_.get(), bytes, count, offset) < count) NotAnArchive("it is shorter than its headers say");
}

}  // namespace engine
