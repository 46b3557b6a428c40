#include "engine/archive/archive_file.h"

#include "common/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/failure.h"

namespace engine {

namespace {

// A regular file opened for reading, and its size; an empty descriptor
// when it is not there, `error` telling why.
UniqueFd OpenRegular(const std::filesystem::path& path, std::uint64_t& size, int& error) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  error = errno;
  if (!fd) return fd;
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = EISDIR;
    return UniqueFd();
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

}  // namespace

void NotAnArchive(const std::string& why) {
  throw common::Failure(common::kNotAnArchive, "This is not a readable ZIP archive: " + why);
}
void Damaged(const std::string& why) {
  throw common::Failure(common::kDamagedArchive, "The archive is damaged: " + why);
}

MultiPartFile OpenArchiveParts(const std::filesystem::path& path, std::uint32_t last_disk) {
  const std::string extension = path.extension().string();
  const bool upper = extension.size() > 1 && std::isupper(static_cast<unsigned char>(extension[1]));
  MultiPartFile parts;
  for (std::uint32_t disk = 1; disk <= last_disk; ++disk) {
    char number[16];
    std::snprintf(number, sizeof number, "%02u", disk);
    std::filesystem::path part = path;
    part.replace_extension(std::string(upper ? ".Z" : ".z") + number);
    std::uint64_t size = 0;
    int error = 0;
    UniqueFd fd = OpenRegular(part, size, error);
    if (!fd) {
      // Named either way, whatever the last part's extension says.
      std::filesystem::path other = path;
      other.replace_extension(std::string(upper ? ".z" : ".Z") + number);
      int other_error = 0;
      fd = OpenRegular(other, size, other_error);
    }
    if (!fd) {
      const std::string name = part.filename().string();
      if (error == ENOENT) throw MissingPart("it is split over several files, and its part " + name + " is missing", name);
      NotAnArchive("its part " + name + " cannot be opened (" + common::ErrorText(error) + ")");
    }
    parts.Append(std::move(fd), size);
  }
  std::uint64_t size = 0;
  int error = 0;
  UniqueFd last = OpenRegular(path, size, error);
  if (!last) NotAnArchive(std::string("it cannot be opened (") + common::ErrorText(error) + ")");
  parts.Append(std::move(last), size);
  return parts;
}

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) {
  int error = 0;
  UniqueFd fd = OpenRegular(path, size_, error);
  if (!fd && error == EISDIR) NotAnArchive("it is not a file");
  if (!fd) NotAnArchive(std::string("it cannot be opened (") + common::ErrorText(error) + ")");
  file_.Append(std::move(fd), size_);
}

std::uint64_t ReadOnlyFile::JoinParts(const std::filesystem::path& path, std::uint32_t last_disk) {
  file_ = OpenArchiveParts(path, last_disk);
  size_ = file_.size();
  return file_.PartStart(file_.parts() - 1);
}

Bytes ReadOnlyFile::Read(std::uint64_t offset, std::uint64_t count) const {
  Bytes bytes(count);
  ReadInto(bytes.data(), offset, count);
  return bytes;
}

void ReadOnlyFile::ReadInto(unsigned char* bytes, std::uint64_t offset, std::uint64_t count) const {
  if (file_.ReadAt(bytes, count, offset) < count) NotAnArchive("it is shorter than its headers say");
}

}  // namespace engine
