#include "engine/extract_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "common/failure.h"
#include "engine/entry_path.h"
#include "engine/libzip_handles.h"

namespace engine {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint8_t kUnixSystem = 3;

std::string Quote(const std::string& name) { return "\"" + name + "\""; }

std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
    table[i] = c;
  }
  return table;
}

std::uint32_t UpdateCrc(std::uint32_t crc, const unsigned char* data, size_t size) {
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// The local header must agree with the central one about where the data
// lies, and the data must end before the next entry or the central directory.
void CheckLocalHeader(int archive_fd, const CentralEntry& entry) {
  unsigned char header[30];
  ssize_t n = pread(archive_fd, header, sizeof header, static_cast<off_t>(entry.local_offset));
  auto le16 = [&](int at) { return static_cast<std::uint64_t>(header[at] | header[at + 1] << 8); };
  std::uint32_t signature = static_cast<std::uint32_t>(le16(0) | le16(2) << 16);
  if (n != static_cast<ssize_t>(sizeof header) || signature != kLocalSignature) {
    throw common::Failure(common::kDamagedArchive,
                          "The archive is damaged: the local header of " + Quote(entry.name) + " is missing.");
  }
  std::uint64_t data_end = entry.local_offset + sizeof header + le16(26) + le16(28) + entry.packed_size;
  if (data_end > entry.span_limit) {
    throw common::Failure(common::kDamagedArchive,
                          "The archive is damaged: the data of " + Quote(entry.name) + " overlaps what follows it.");
  }
}

// libzip must be about to read the same entry as our own index says.
void CheckSameEntry(zip_t* archive, zip_uint64_t index, const CentralEntry& entry) {
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  bool same = name && (entry.name == name || (!entry.header_name.empty() && entry.header_name == name));
  if (!same) {
    throw common::Failure(common::kDamagedArchive,
                          "The archive is damaged: its directory gives two readings of " + Quote(entry.name) + ".");
  }
}

mode_t DefaultMode() {
  static const mode_t mode = [] {
    mode_t mask = umask(022);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Permission bits only: setuid, setgid, sticky and file types are never recreated.
mode_t ModeFor(const CentralEntry& entry) {
  mode_t stored = static_cast<mode_t>(entry.external_attributes >> 16);
  if (entry.made_by_system != kUnixSystem || stored == 0 || S_ISLNK(stored)) return DefaultMode();
  return stored & 0777;
}

bool ModificationTime(const CentralEntry& entry, std::time_t& when) {
  if (entry.has_unix_mtime) {
    when = static_cast<std::time_t>(entry.unix_mtime);
    return true;
  }
  if (entry.dos_date == 0) return false;
  std::tm local{};
  local.tm_year = 80 + (entry.dos_date >> 9);
  local.tm_mon = ((entry.dos_date >> 5) & 0xF) - 1;
  local.tm_mday = entry.dos_date & 0x1F;
  local.tm_hour = entry.dos_time >> 11;
  local.tm_min = (entry.dos_time >> 5) & 0x3F;
  local.tm_sec = (entry.dos_time & 0x1F) * 2;
  local.tm_isdst = -1;
  when = std::mktime(&local);
  return when != static_cast<std::time_t>(-1);
}

std::string TemporaryName(const std::string& leaf) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Stay inside the 255-byte name limit whatever the leaf's length.
  std::string name = "." + leaf.substr(0, 200) + ".tarvo-partial-";
  for (int i = 0; i < 6; ++i) name += kDigits[random() % (sizeof kDigits - 1)];
  return name;
}

// The temporary file beside the destination; removed unless committed.
class PartialFile {
 public:
  PartialFile(int dir_fd, const std::string& leaf, const std::string& shown) : dir_fd_(dir_fd), shown_(shown) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      name_ = TemporaryName(leaf);
      int fd = openat(dir_fd, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        fd_ = UniqueFd(fd);
        return;
      }
      if (errno != EEXIST) throw common::FailureFromErrno(errno, "Cannot create", shown_);
    }
    throw common::FailureFromErrno(EEXIST, "Cannot create", shown_);
  }
  ~PartialFile() {
    if (!committed_) {
      fd_ = UniqueFd();
      unlinkat(dir_fd_, name_.c_str(), 0);
    }
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  void Write(const unsigned char* data, size_t size) {
    while (size > 0) {
      ssize_t n = write(fd_.get(), data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw common::FailureFromErrno(errno, "Cannot write", shown_);
      data += n;
      size -= static_cast<size_t>(n);
    }
  }

  void Finish(mode_t mode, bool has_time, std::time_t when) {
    if (fchmod(fd_.get(), mode) != 0) throw common::FailureFromErrno(errno, "Cannot set the permissions of", shown_);
    if (has_time) {
      struct timespec times[2] = {{when, 0}, {when, 0}};
      futimens(fd_.get(), times);  // a file without its date is still a good file
    }
    int fd = fd_.release();
    if (close(fd) != 0) throw common::FailureFromErrno(errno, "Cannot write", shown_);
  }

  void RenameTo(const std::string& leaf) {
    if (renameat(dir_fd_, name_.c_str(), dir_fd_, leaf.c_str()) != 0) {
      throw common::FailureFromErrno(errno, "Cannot create", shown_);
    }
    committed_ = true;
  }

 private:
  int dir_fd_;
  std::string shown_;
  std::string name_;
  UniqueFd fd_;
  bool committed_ = false;
};

void RefuseUnreadable(const CentralEntry& entry) {
  if (entry.flags & 0x0001) {
    throw common::Failure(common::kEncryptedEntry,
                          "The entry " + Quote(entry.name) + " is encrypted; encrypted entries cannot be extracted.");
  }
  if (!zip_compression_method_supported(entry.method, 0)) {
    throw common::Failure(common::kUnsupportedMethod, "The entry " + Quote(entry.name) +
                                                          " uses compression method " + std::to_string(entry.method) +
                                                          ", which cannot be extracted.");
  }
}

void CheckFreeSpace(int dir_fd, const CentralEntry& entry, const std::string& shown) {
  struct statvfs info;
  if (fstatvfs(dir_fd, &info) != 0) return;
  std::uint64_t free_bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  if (entry.plain_size > free_bytes) {
    throw common::Failure(common::kNotEnoughSpace,
                          "There is not enough free space to extract " + shown + ": it needs " +
                              std::to_string(entry.plain_size) + " bytes and only " + std::to_string(free_bytes) +
                              " are free.");
  }
}

[[noreturn]] void BadData(const CentralEntry& entry, const std::string& why) {
  throw common::Failure(common::kBadEntryData, "The entry " + Quote(entry.name) + " is damaged: " + why + ".");
}

void CopyData(zip_t* archive, zip_uint64_t index, const CentralEntry& entry, PartialFile& out) {
  EntryHandle file(zip_fopen_index(archive, index, 0));
  if (!file) throw FailureFromArchive(archive, common::kDamagedArchive, "Cannot read " + Quote(entry.name));
  // Sized by the entry, and left uninitialised: an archive of many small
  // entries must not pay for clearing a large buffer each time.
  const size_t size = static_cast<size_t>(std::clamp<std::uint64_t>(entry.plain_size, 4096, 256 * 1024));
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buffer.get(), size);
    if (n < 0) {
      zip_error_t* error = zip_file_get_error(file.get());
      if (zip_error_code_zip(error) == ZIP_ER_CRC) BadData(entry, "its CRC does not match");
      // Anything but a failing disk means the stored data is bad.
      if (zip_error_system_type(error) != ZIP_ET_SYS) BadData(entry, zip_error_strerror(error));
      zip_error_t copy;
      zip_error_init(&copy);
      zip_error_set(&copy, zip_error_code_zip(error), zip_error_code_system(error));
      throw FailureFromZipError(&copy, common::kBadEntryData, "Cannot read " + Quote(entry.name));
    }
    if (n == 0) break;
    // Never write more than the entry says it holds.
    if (static_cast<std::uint64_t>(n) > entry.plain_size - total) BadData(entry, "it holds more data than its size");
    out.Write(buffer.get(), static_cast<size_t>(n));
    crc = UpdateCrc(crc, buffer.get(), static_cast<size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
  if (total != entry.plain_size) BadData(entry, "it holds less data than its size");
  if (crc != entry.crc) BadData(entry, "its CRC does not match");
}

}  // namespace

void ExtractEntry(zip_t* archive, zip_uint64_t index, int archive_fd, const CentralEntry& entry,
                  const Destination& destination) {
  EntryPath path = CheckedEntryPath(entry.name);
  if (path.is_directory) {
    if (!destination.drop_paths) {
      OpenDirectoryUnder(destination.root_fd, path.parts, path.parts.size(), destination.shown_root);
    }
    return;
  }
  std::vector<std::string> parts = path.parts;
  if (destination.drop_paths) parts = {parts.back()};
  const std::string& leaf = parts.back();
  std::string shown = ShownPath(destination.shown_root, parts, parts.size());

  RefuseUnreadable(entry);
  CheckSameEntry(archive, index, entry);
  CheckLocalHeader(archive_fd, entry);

  UniqueFd dir = OpenDirectoryUnder(destination.root_fd, parts, parts.size() - 1, destination.shown_root);
  struct stat existing;
  if (fstatat(dir.get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!destination.overwrite) return;
    if (S_ISDIR(existing.st_mode)) throw common::FailureFromErrno(EISDIR, "Cannot replace", shown);
  }
  CheckFreeSpace(dir.get(), entry, shown);

  PartialFile out(dir.get(), leaf, shown);
  CopyData(archive, index, entry, out);
  std::time_t when = 0;
  bool has_time = ModificationTime(entry, when);
  out.Finish(ModeFor(entry), has_time, when);
  // rename replaces a link at the destination itself, never what it points to.
  out.RenameTo(leaf);
}

std::string EntryDateText(const CentralEntry& entry) {
  int year, month, day, hour, minute;
  std::tm local{};
  std::time_t when = static_cast<std::time_t>(entry.unix_mtime);
  if (entry.has_unix_mtime && localtime_r(&when, &local)) {
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
  } else {
    year = 1980 + (entry.dos_date >> 9);
    month = (entry.dos_date >> 5) & 0xF;
    day = entry.dos_date & 0x1F;
    hour = entry.dos_time >> 11;
    minute = (entry.dos_time >> 5) & 0x3F;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
  return text;
}

}  // namespace engine
