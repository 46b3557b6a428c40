#include "engine/extract_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include <libdeflate.h>

#include "common/failure.h"
#include "engine/entry_path.h"
#include "engine/libzip_handles.h"
#include "engine/mapped_file.h"

namespace engine {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint8_t kUnixSystem = 3;

std::string Quote(const std::string& name) { return "\"" + name + "\""; }

std::uint32_t UpdateCrc(std::uint32_t crc, const unsigned char* data, size_t size) {
  return libdeflate_crc32(crc, data, size);
}

constexpr std::uint64_t kLocalHeaderSize = 30;

// The local header must agree with the central one about where the data
// lies, and the data must end before the next entry or the central directory.
// `header` holds the header's first 30 bytes, `got` of them read; gives the
// absolute position of the data.
std::uint64_t CheckLocalHeader(const unsigned char* header, std::uint64_t got, const CentralEntry& entry) {
  auto le16 = [&](int at) { return static_cast<std::uint64_t>(header[at] | header[at + 1] << 8); };
  if (got < kLocalHeaderSize || static_cast<std::uint32_t>(le16(0) | le16(2) << 16) != kLocalSignature) {
    throw common::Failure(common::kDamagedArchive,
                          "The archive is damaged: the local header of " + Quote(entry.name) + " is missing.");
  }
  std::uint64_t data_start = entry.local_offset + kLocalHeaderSize + le16(26) + le16(28);
  if (data_start + entry.packed_size > entry.span_limit) {
    throw common::Failure(common::kDamagedArchive,
                          "The archive is damaged: the data of " + Quote(entry.name) + " overlaps what follows it.");
  }
  return data_start;
}

// Up to `count` bytes at `offset`; fewer only at the end of the file.
std::uint64_t ReadAt(int fd, unsigned char* into, std::uint64_t count, std::uint64_t offset) {
  std::uint64_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw common::FailureFromErrno(errno, "Cannot read", "the archive");
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

[[noreturn]] void CutShort(const CentralEntry& entry) {
  throw common::Failure(common::kDamagedArchive,
                        "The archive is damaged: the data of " + Quote(entry.name) + " is cut short.");
}

// libzip must be about to read the same entry as our own index says.
void CheckSameEntry(zip_t* archive, zip_uint64_t index, const CentralEntry& entry) {
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  bool same = name && (entry.name == name || (!entry.header_name().empty() && entry.header_name() == name));
  if (!same) {
    throw common::Failure(common::kDamagedArchive,
                          "The archive is damaged: its directory gives two readings of " + Quote(entry.name) + ".");
  }
}

mode_t CurrentUmask() {
  static const mode_t mask = [] {
    mode_t mask = umask(022);
    umask(mask);
    return mask;
  }();
  return mask;
}

mode_t DefaultMode() { return static_cast<mode_t>(0666 & ~CurrentUmask()); }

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
  std::string name = ".";
  name.append(leaf, 0, 200);
  name += ".tarvo-partial-";
  for (int i = 0; i < 6; ++i) name += kDigits[random() % (sizeof kDigits - 1)];
  return name;
}

// The temporary file beside the destination; removed unless committed.
class PartialFile {
 public:
  // Made with `mode` already, so most files need no change of permissions later.
  PartialFile(int dir_fd, const std::string& leaf, const std::string& shown, mode_t mode)
      : dir_fd_(dir_fd), shown_(shown), created_mode_(mode & ~CurrentUmask()) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      name_ = TemporaryName(leaf);
      // Read-write: a large entry is written through a mapping of the file.
      int fd = openat(dir_fd, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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

  int fd() const { return fd_.get(); }
  const std::string& shown() const { return shown_; }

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
    if (mode != created_mode_ && fchmod(fd_.get(), mode) != 0) {
      throw common::FailureFromErrno(errno, "Cannot set the permissions of", shown_);
    }
    if (has_time) {
      struct timespec times[2] = {{when, 0}, {when, 0}};
      futimens(fd_.get(), times);  // a file without its date is still a good file
    }
    int fd = fd_.release();
    if (close(fd) != 0) throw common::FailureFromErrno(errno, "Cannot write", shown_);
  }

  void RenameTo(const std::string& leaf) {
    if (renameat(dir_fd_, name_.c_str(), dir_fd_, leaf.c_str()) != 0) {
      // A directory of that name: rename never replaces one with a file.
      throw common::FailureFromErrno(errno, errno == EISDIR ? "Cannot replace" : "Cannot create", shown_);
    }
    committed_ = true;
  }

 private:
  int dir_fd_;
  std::string shown_;
  mode_t created_mode_;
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

namespace {

// Entries up to these sizes are read and inflated in memory, in buffers kept
// from one entry to the next; larger ones go through mappings of the files.
constexpr std::uint64_t kBufferedPacked = 8u << 20;
constexpr std::uint64_t kBufferedPlain = 32u << 20;
// What the extraction may write before it asks the file system again how much room is left.
constexpr std::uint64_t kSpaceRecheckBytes = 256u << 20;
constexpr int kSpaceRecheckFiles = 4096;

// A buffer that grows to the largest need seen and keeps its memory.
class Buffer {
 public:
  // Room for `size` bytes; the first `keep` bytes held stay.
  unsigned char* Reserve(std::uint64_t size, std::uint64_t keep = 0) {
    if (size > capacity_) {
      std::uint64_t grown = std::max<std::uint64_t>(size, std::min<std::uint64_t>(capacity_ * 2, kBufferedPlain));
      std::unique_ptr<unsigned char[]> larger(new unsigned char[grown]);
      if (keep > 0 && data_) std::memcpy(larger.get(), data_.get(), std::min(keep, capacity_));
      data_ = std::move(larger);
      capacity_ = grown;
    }
    return data_.get();
  }
  unsigned char* data() const { return data_.get(); }

 private:
  std::unique_ptr<unsigned char[]> data_;
  std::uint64_t capacity_ = 0;
};

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Drops the pages of two mappings every few milliseconds while a single
// inflate call runs over them, so a gibibyte entry never sits in memory.
class PageReleaser {
 public:
  PageReleaser(const FileMapping& in, const FileMapping& out)
      : thread_([this, &in, &out] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!done_) {
            wake_.wait_for(lock, std::chrono::milliseconds(10));
            in.Release();
            out.Release();
          }
        }) {}
  ~PageReleaser() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the rest exists
};

struct InflateCall {
  libdeflate_decompressor* decompressor;
  const unsigned char* in;
  std::uint64_t in_size;
  unsigned char* out;
  std::uint64_t out_size;
  std::uint64_t produced = 0;
  libdeflate_result result = LIBDEFLATE_BAD_DATA;
};

void RunInflate(void* context) {
  auto* call = static_cast<InflateCall*>(context);
  size_t produced = 0;
  call->result = libdeflate_deflate_decompress(call->decompressor, call->in, call->in_size, call->out,
                                               call->out_size, &produced);
  call->produced = produced;
}

struct CopyCall {
  const unsigned char* in;
  unsigned char* out;
  std::uint64_t size;
  std::uint32_t crc;
};

void RunCopy(void* context) {
  auto* call = static_cast<CopyCall*>(context);
  std::memcpy(call->out, call->in, call->size);
  call->crc = libdeflate_crc32(call->crc, call->out, call->size);
}

// Exactly the declared size, or the entry is damaged.
void CheckInflated(const CentralEntry& entry, libdeflate_result result, std::uint64_t produced) {
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) BadData(entry, "it holds more data than its size");
  if (result != LIBDEFLATE_SUCCESS) BadData(entry, "its compressed data is invalid");
  if (produced != entry.plain_size) BadData(entry, "it holds less data than its size");
}

void CheckStoredSize(const CentralEntry& entry) {
  if (entry.packed_size > entry.plain_size) BadData(entry, "it holds more data than its size");
  if (entry.packed_size < entry.plain_size) BadData(entry, "it holds less data than its size");
}

}  // namespace

struct Extractor::Impl {
  zip_t* archive;
  int archive_fd;
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor{libdeflate_alloc_decompressor()};
  Buffer packed;
  Buffer plain;

  // The directory the last file went to, kept open for the next one.
  int directory_root = -1;
  std::vector<std::string> directory_parts;
  UniqueFd directory;

  // Free space as last seen, less what was written since.
  bool space_known = false;
  std::uint64_t space_left = 0;
  std::uint64_t written_since_check = 0;
  int files_since_check = 0;

  // The last local time made from a DOS date and time.
  std::uint32_t dos_key = 0;
  bool dos_time_known = false;
  bool dos_has_time = false;
  std::time_t dos_when = 0;

  int DirectoryFor(const Destination& destination, const std::vector<std::string>& parts) {
    const size_t count = parts.size() - 1;
    bool same = directory.get() >= 0 && directory_root == destination.root_fd && directory_parts.size() == count &&
                std::equal(directory_parts.begin(), directory_parts.end(), parts.begin());
    if (!same) {
      directory = UniqueFd();
      directory = OpenDirectoryUnder(destination.root_fd, parts, count, destination.shown_root);
      directory_root = destination.root_fd;
      directory_parts.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
      space_known = false;  // another directory may be another file system
    }
    return directory.get();
  }

  // Asks the file system only now and then; an entry larger than what is
  // thought to be left always asks again before it is refused.
  void CheckFreeSpace(int dir_fd, const CentralEntry& entry, const std::string& shown) {
    if (!space_known || entry.plain_size > space_left || written_since_check > kSpaceRecheckBytes ||
        files_since_check >= kSpaceRecheckFiles) {
      struct statvfs info;
      space_known = fstatvfs(dir_fd, &info) == 0;
      if (!space_known) return;
      space_left = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
      written_since_check = 0;
      files_since_check = 0;
      if (entry.plain_size > space_left) {
        throw common::Failure(common::kNotEnoughSpace,
                              "There is not enough free space to extract " + shown + ": it needs " +
                                  std::to_string(entry.plain_size) + " bytes and only " +
                                  std::to_string(space_left) + " are free.");
      }
    }
    space_left -= entry.plain_size;
    written_since_check += entry.plain_size;
    ++files_since_check;
  }

  bool TimeOf(const CentralEntry& entry, std::time_t& when) {
    if (entry.has_unix_mtime) return ModificationTime(entry, when);
    std::uint32_t key = static_cast<std::uint32_t>(entry.dos_date) << 16 | entry.dos_time;
    if (!dos_time_known || key != dos_key) {
      dos_has_time = ModificationTime(entry, dos_when);
      dos_key = key;
      dos_time_known = true;
    }
    when = dos_when;
    return dos_has_time;
  }

  // Whether the entry is read, inflated and checked in memory.
  static bool Buffered(const CentralEntry& entry) {
    return (entry.method == 0 || entry.method == 8) && entry.packed_size <= kBufferedPacked &&
           entry.plain_size <= kBufferedPlain;
  }

  // Checks the local header; a buffered entry is also read, inflated and its
  // CRC checked, and its plain bytes returned, all before anything is
  // created for it. Header and data come in one read.
  const unsigned char* Prepare(const CentralEntry& entry) {
    if (!Buffered(entry)) {
      unsigned char header[kLocalHeaderSize];
      CheckLocalHeader(header, ReadAt(archive_fd, header, sizeof header, entry.local_offset), entry);
      return nullptr;
    }
    std::uint64_t name_size = entry.header_name().empty() ? entry.name.size() : entry.header_name().size();
    std::uint64_t guess = kLocalHeaderSize + name_size + 64 + entry.packed_size;
    guess = std::min(guess, entry.span_limit - entry.local_offset);
    guess = std::max(guess, kLocalHeaderSize);
    unsigned char* bytes = packed.Reserve(guess);
    std::uint64_t got = ReadAt(archive_fd, bytes, guess, entry.local_offset);
    std::uint64_t data_start = CheckLocalHeader(bytes, got, entry) - entry.local_offset;
    std::uint64_t need = data_start + entry.packed_size;
    if (need > got) {
      // A longer local extra field than guessed: read the rest.
      bytes = packed.Reserve(need, got);
      got += ReadAt(archive_fd, bytes + got, need - got, entry.local_offset + got);
      if (got < need) CutShort(entry);
    }
    const unsigned char* data = bytes + data_start;
    if (entry.method == 0) {
      CheckStoredSize(entry);
      if (libdeflate_crc32(0, data, entry.plain_size) != entry.crc) BadData(entry, "its CRC does not match");
      return data;
    }
    unsigned char* result = plain.Reserve(std::max<std::uint64_t>(entry.plain_size, 1));
    size_t produced = 0;
    libdeflate_result status = libdeflate_deflate_decompress(decompressor.get(), data, entry.packed_size, result,
                                                             entry.plain_size, &produced);
    CheckInflated(entry, status, produced);
    if (libdeflate_crc32(0, result, entry.plain_size) != entry.crc) BadData(entry, "its CRC does not match");
    return result;
  }

  // Large entries: the stored bytes mapped from the archive, the file's blocks
  // reserved first (a full disk fails here, not midway) and the file mapped,
  // then one inflate call. False when a mapping is refused; nothing is written then.
  bool CopyMapped(const CentralEntry& entry, PartialFile& out) {
    unsigned char header[kLocalHeaderSize];
    std::uint64_t data_start =
        CheckLocalHeader(header, ReadAt(archive_fd, header, sizeof header, entry.local_offset), entry);
    struct stat archive_info;
    if (fstat(archive_fd, &archive_info) != 0) throw common::FailureFromErrno(errno, "Cannot read", "the archive");
    if (static_cast<std::uint64_t>(archive_info.st_size) < data_start + entry.packed_size) CutShort(entry);
    if (entry.method == 0) CheckStoredSize(entry);
    if (entry.packed_size == 0 || entry.plain_size == 0) return false;

    FileMapping in;
    if (!in.Map(archive_fd, data_start, entry.packed_size, false)) return false;
    if (fallocate(out.fd(), 0, 0, static_cast<off_t>(entry.plain_size)) != 0) {
      if (errno == EOPNOTSUPP || errno == ENOSYS) return false;
      throw common::FailureFromErrno(errno, "Cannot write", out.shown());
    }
    FileMapping mapped_out;
    if (!mapped_out.Map(out.fd(), 0, entry.plain_size, true)) {
      if (ftruncate(out.fd(), 0) != 0) throw common::FailureFromErrno(errno, "Cannot write", out.shown());
      return false;
    }

    std::uint32_t crc = 0;
    if (entry.method == 0) {
      // Window by window, letting each go once copied.
      constexpr std::uint64_t kWindow = 16u << 20;
      for (std::uint64_t at = 0; at < entry.plain_size; at += kWindow) {
        CopyCall call{in.data() + at, mapped_out.data() + at, std::min(kWindow, entry.plain_size - at), crc};
        if (!RunGuarded(RunCopy, &call)) CutShort(entry);
        crc = call.crc;
        in.Release();
        mapped_out.Release();
      }
    } else {
      InflateCall call{decompressor.get(), in.data(), entry.packed_size, mapped_out.data(), entry.plain_size};
      bool finished;
      {
        PageReleaser releaser(in, mapped_out);
        finished = RunGuarded(RunInflate, &call);
      }
      if (!finished) CutShort(entry);
      CheckInflated(entry, call.result, call.produced);
      // The CRC from the file's cached pages, read back a piece at a time.
      unsigned char* piece = plain.Reserve(1u << 20);
      for (std::uint64_t at = 0; at < entry.plain_size;) {
        std::uint64_t got = ReadAt(out.fd(), piece, std::min<std::uint64_t>(1u << 20, entry.plain_size - at), at);
        if (got == 0) throw common::FailureFromErrno(EIO, "Cannot write", out.shown());
        crc = libdeflate_crc32(crc, piece, got);
        at += got;
      }
    }
    if (crc != entry.crc) BadData(entry, "its CRC does not match");
    return true;
  }

  // The entry's plain bytes into `out`; `ready` is what Prepare returned.
  void Copy(zip_uint64_t index, const CentralEntry& entry, const unsigned char* ready, PartialFile& out) {
    if (ready) {
      out.Write(ready, entry.plain_size);
      return;
    }
    if ((entry.method == 0 || entry.method == 8) && CopyMapped(entry, out)) return;
    // Other methods, and mappings refused: libzip streams it.
    CopyData(archive, index, entry, out);
  }
};

Extractor::Extractor(zip_t* archive, int archive_fd) : impl_(std::make_unique<Impl>()) {
  impl_->archive = archive;
  impl_->archive_fd = archive_fd;
  if (!impl_->decompressor) throw common::Failure(common::kInternalError, "Out of memory.");
}

Extractor::~Extractor() = default;

void Extractor::ForgetDirectories() {
  impl_->directory = UniqueFd();
  impl_->directory_root = -1;
  impl_->directory_parts.clear();
  impl_->space_known = false;
}

void Extractor::Extract(zip_uint64_t index, const CentralEntry& entry, const Destination& destination) {
  EntryPath path = CheckedEntryPath(entry.name);
  if (path.is_directory) {
    if (!destination.drop_paths) {
      OpenDirectoryUnder(destination.root_fd, path.parts, path.parts.size(), destination.shown_root);
    }
    return;
  }
  std::vector<std::string>& parts = path.parts;
  if (destination.drop_paths) parts.erase(parts.begin(), parts.end() - 1);
  const std::string& leaf = parts.back();
  std::string shown = ShownPath(destination.shown_root, parts, parts.size());

  RefuseUnreadable(entry);
  CheckSameEntry(impl_->archive, index, entry);
  const unsigned char* ready = impl_->Prepare(entry);

  int dir = impl_->DirectoryFor(destination, parts);
  // When overwriting, the rename itself refuses a directory in the way.
  struct stat existing;
  if (!destination.overwrite && fstatat(dir, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return;
  impl_->CheckFreeSpace(dir, entry, shown);

  const mode_t mode = ModeFor(entry);
  PartialFile out(dir, leaf, shown, mode);
  impl_->Copy(index, entry, ready, out);
  std::time_t when = 0;
  bool has_time = impl_->TimeOf(entry, when);
  out.Finish(mode, has_time, when);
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
