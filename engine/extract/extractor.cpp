#include "engine/extract/extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include "common/failure.h"
#include "engine/extract/decode_ahead.h"
#include "engine/decode/decoder_memory.h"
#include "engine/archive/entry_date.h"
#include "engine/archive/entry_path.h"
#include "engine/extract/entry_reader.h"
#include "engine/decode/entry_source.h"
#include "engine/decode/inflate_decoder.h"
#include "engine/io/file_io.h"
#include "engine/extract/local_header.h"
#include "engine/extract/partial_file.h"
#include "engine/extract/write_behind.h"

namespace engine {

namespace {

constexpr std::uint8_t kUnixSystem = 3;

[[noreturn]] void CutShort(const CentralEntry& entry) {
  throw common::Failure(common::kDamagedArchive,
                        "The archive is damaged: the data of " + QuotedName(entry.name) + " is cut short.");
}

mode_t DefaultMode() { return static_cast<mode_t>(0666 & ~CurrentUmask()); }

// Permission bits only, less the umask: setuid, setgid, sticky and file
// types are never recreated, and an archive cannot make files writable by
// others where the user's own files would not be.
mode_t ModeFor(const CentralEntry& entry) {
  mode_t stored = static_cast<mode_t>(entry.external_attributes >> 16);
  if (entry.made_by_system != kUnixSystem || stored == 0 || S_ISLNK(stored)) return DefaultMode();
  return stored & 0777 & ~CurrentUmask();
}

[[noreturn]] void BadData(const CentralEntry& entry, const std::string& why) {
  throw common::Failure(common::kBadEntryData, "The entry " + QuotedName(entry.name) + " is damaged: " + why + ".");
}

}  // namespace

namespace {

// Entries up to these sizes are read and inflated in memory, in buffers kept
// from one entry to the next, and checked before their file is made; larger
// ones stream, inflated on this thread and written behind on another.
constexpr std::uint64_t kBufferedPacked = 1u << 20;
constexpr std::uint64_t kBufferedPlain = 1u << 20;
constexpr std::uint64_t kStreamedInput = 1u << 20;
// What one read of the archive takes in for the small entries that follow:
// always a whole buffered entry, with the longest local header it can have.
constexpr std::uint64_t kWindow = 2u << 20;
static_assert(kWindow >= kLocalHeaderSize + 2 * 0xFFFF + kBufferedPacked);
// What a decoder's model and window may take: a PPMd or LZMA header asking
// more is refused, so a hostile archive cannot exhaust memory.
constexpr std::size_t kDecoderMemory = std::size_t{192} << 20;
// What the extraction may write before it asks the file system again how much room is left.
constexpr std::uint64_t kSpaceRecheckBytes = 256u << 20;
constexpr int kSpaceRecheckFiles = 4096;
// Directories kept open between entries: more than an archive made round-robin
// over a dozen or so directories cycles through.
constexpr size_t kKeptDirectories = 32;

// A buffer that grows to the largest need seen and keeps its memory.
class Buffer {
 public:
  // Room for `size` bytes; what was held is not kept.
  unsigned char* Reserve(std::uint64_t size) {
    if (size > capacity_) {
      std::uint64_t grown = std::max<std::uint64_t>(size, std::min<std::uint64_t>(capacity_ * 2, kBufferedPlain));
      data_.reset(new unsigned char[grown]);
      capacity_ = grown;
    }
    return data_.get();
  }
  unsigned char* data() const { return data_.get(); }

 private:
  std::unique_ptr<unsigned char[]> data_;
  std::uint64_t capacity_ = 0;
};

struct InflaterFree {
  void operator()(inflate_state* state) const { delete state; }
};

// Exactly the declared size, or the entry is damaged.
void CheckInflated(const CentralEntry& entry, WholeInflater::Result result) {
  if (result == WholeInflater::Result::kMore) BadData(entry, "it holds more data than its size");
  if (result == WholeInflater::Result::kInvalid) BadData(entry, "its compressed data is invalid");
  if (result == WholeInflater::Result::kLess) BadData(entry, "it holds less data than its size");
}

void CheckStoredSize(const CentralEntry& entry) {
  if (entry.packed_size > entry.plain_size) BadData(entry, "it holds more data than its size");
  if (entry.packed_size < entry.plain_size) BadData(entry, "it holds less data than its size");
}

}  // namespace

struct Extractor::Impl {
  int archive_fd;
  const std::vector<CentralEntry>* entries;
  Passwords* passwords;
  std::unique_ptr<DecodeAhead> ahead;  // made for the first entry worth it
  // A large entry that needs a decoder or a password, made ready by Prepare.
  std::unique_ptr<EntryReader> streamed;
  WholeInflater whole_inflater;
  Buffer plain;
  Buffer window;
  std::uint64_t window_start = 0;
  std::uint64_t window_size = 0;
  std::unique_ptr<inflate_state, InflaterFree> inflater;
  Buffer streamed_input;
  WriteBehind writer;
  ProgressCounter* progress = nullptr;  // the current extraction's

  // Hands `size` bytes to the writer and counts them.
  void Submit(std::size_t size) {
    writer.Submit(size);
    if (progress) progress->Add(size);
  }

  // The directories files went to lately, kept open: entries of one
  // directory need not follow one another in an archive.
  struct KeptDirectory {
    std::string parts;  // the parent's parts, joined by "/"
    UniqueFd fd;
    dev_t device = 0;
    std::uint64_t used = 0;  // when last used, for evicting the oldest
  };
  int directory_root = -1;
  std::vector<KeptDirectory> directories;
  std::uint64_t directory_clock = 0;
  std::string directory_key;

  // Free space as last seen on each file system, less what was written there since.
  struct SpaceSeen {
    dev_t device = 0;
    std::uint64_t left = 0;
    std::uint64_t written_since_check = 0;
    int files_since_check = 0;
  };
  std::vector<SpaceSeen> spaces;

  // The last local time made from a DOS date and time.
  std::uint32_t dos_key = 0;
  bool dos_time_known = false;
  bool dos_has_time = false;
  std::time_t dos_when = 0;

  // The open directory for the file `parts` names, and the file system it is on.
  const KeptDirectory& DirectoryFor(const Destination& destination, const std::vector<std::string>& parts) {
    if (directory_root != destination.root_fd) {
      directories.clear();
      directory_root = destination.root_fd;
    }
    const size_t count = parts.size() - 1;
    directory_key.clear();
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) directory_key += '/';
      directory_key += parts[i];
    }
    ++directory_clock;
    for (KeptDirectory& kept : directories) {
      if (kept.parts == directory_key) {
        kept.used = directory_clock;
        return kept;
      }
    }
    UniqueFd opened = OpenDirectoryUnder(destination.root_fd, parts, count, destination.shown_root);
    struct stat info;
    if (fstat(opened.get(), &info) != 0) {
      throw common::FailureFromErrno(errno, "Cannot open the directory",
                                     ShownPath(destination.shown_root, parts, count));
    }
    if (directories.size() < kKeptDirectories) directories.emplace_back();
    KeptDirectory& slot = *std::min_element(
        directories.begin(), directories.end(),
        [](const KeptDirectory& a, const KeptDirectory& b) { return a.used < b.used; });
    slot.parts = directory_key;
    slot.fd = std::move(opened);
    slot.device = info.st_dev;
    slot.used = directory_clock;
    return slot;
  }

  // Whether something has the name the file `parts` names already. Only
  // looks: a missing directory means nothing is there, and one that cannot
  // be opened is left for the write to report.
  bool AlreadyThere(const Destination& destination, const std::vector<std::string>& parts) {
    const size_t count = parts.size() - 1;
    int dir_fd = destination.root_fd;
    UniqueFd opened;
    std::string key;
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) key += '/';
      key += parts[i];
    }
    const KeptDirectory* kept = nullptr;
    if (directory_root == destination.root_fd) {
      for (const KeptDirectory& candidate : directories) {
        if (candidate.parts == key) kept = &candidate;
      }
    }
    if (kept) {
      dir_fd = kept->fd.get();
    } else {
      for (size_t i = 0; i < count; ++i) {
        int fd = openat(dir_fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        opened = UniqueFd(fd);
        dir_fd = fd;
      }
    }
    struct stat existing;
    return fstatat(dir_fd, parts.back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  }

  // Asks each file system only now and then; an entry larger than what is
  // thought to be left always asks again before it is refused.
  void CheckFreeSpace(const KeptDirectory& dir, const CentralEntry& entry, const std::string& shown) {
    auto seen = std::find_if(spaces.begin(), spaces.end(), [&](const SpaceSeen& s) { return s.device == dir.device; });
    bool known = seen != spaces.end();
    if (!known || entry.plain_size > seen->left || seen->written_since_check > kSpaceRecheckBytes ||
        seen->files_since_check >= kSpaceRecheckFiles) {
      struct statvfs info;
      if (fstatvfs(dir.fd.get(), &info) != 0) {
        if (known) spaces.erase(seen);
        return;
      }
      if (!known) seen = spaces.insert(spaces.end(), SpaceSeen{dir.device});
      seen->left = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
      seen->written_since_check = 0;
      seen->files_since_check = 0;
      if (entry.plain_size > seen->left) {
        throw common::Failure(common::kNotEnoughSpace,
                              "There is not enough free space to extract " + shown + ": it needs " +
                                  std::to_string(entry.plain_size) + " bytes and only " +
                                  std::to_string(seen->left) + " are free.");
      }
    }
    seen->left -= entry.plain_size;
    seen->written_since_check += entry.plain_size;
    ++seen->files_since_check;
  }

  bool TimeOf(const CentralEntry& entry, std::time_t& when) {
    if (entry.has_unix_mtime) return EntryModificationTime(entry, when);
    std::uint32_t key = static_cast<std::uint32_t>(entry.dos_date) << 16 | entry.dos_time;
    if (!dos_time_known || key != dos_key) {
      dos_has_time = EntryModificationTime(entry, dos_when);
      dos_key = key;
      dos_time_known = true;
    }
    when = dos_when;
    return dos_has_time;
  }

  // `count` bytes (at most kWindow) of the archive from `offset`, `got` of
  // them there (fewer only at its end). Small entries lie one after another,
  // so one read of a window serves many of them; the window lasts while the
  // archive stays open, and the archive is taken not to change meanwhile, as
  // its directory is.
  const unsigned char* ArchiveBytes(std::uint64_t offset, std::uint64_t count, std::uint64_t& got) {
    if (offset >= window_start && offset - window_start < window_size) {
      got = std::min(count, window_size - (offset - window_start));
      if (got == count || window_size < kWindow) return window.data() + (offset - window_start);
    }
    window_size = ReadAt(archive_fd, window.Reserve(kWindow), kWindow, offset);
    window_start = offset;
    got = std::min(count, window_size);
    return window.data();
  }

  // Whether the entry is read, decoded and checked in memory.
  static bool Buffered(const CentralEntry& entry) {
    return entry.packed_size <= kBufferedPacked && entry.plain_size <= kBufferedPlain;
  }

  // Checks the local header and finds how the entry is read. A buffered
  // entry, or one decoded ahead, is also read, decoded and its CRC checked,
  // and its plain bytes returned, all before anything is created for it;
  // header and data come in one read. A large one that needs a decoder or a
  // password gets its reader made here (the password found), and Copy
  // streams from it.
  const unsigned char* Prepare(std::size_t index) {
    const CentralEntry& entry = (*entries)[index];
    streamed.reset();
    if (DecodeAhead::Worth(entry)) {
      if (!ahead) ahead = std::make_unique<DecodeAhead>(archive_fd, *entries);
      if (const unsigned char* decoded = ahead->Take(index)) return decoded;
    }
    if (!Buffered(entry)) {
      const LocalData local = ReadLocalHeader(archive_fd, entry);
      if (!IsPlainStoredOrDeflated(local.method)) {
        auto source = std::make_unique<ArchiveSpanSource>(archive_fd, local.start, entry.packed_size, entry.name);
        streamed = std::make_unique<EntryReader>(entry, local.method, std::move(source), *passwords, kDecoderMemory);
      }
      return nullptr;
    }
    std::uint64_t name_size = entry.header_name().empty() ? entry.name.size() : entry.header_name().size();
    std::uint64_t guess = kLocalHeaderSize + name_size + 64 + entry.packed_size;
    guess = std::min(guess, entry.span_limit - entry.local_offset);
    guess = std::max(guess, kLocalHeaderSize);
    std::uint64_t got = 0;
    const unsigned char* bytes = ArchiveBytes(entry.local_offset, guess, got);
    std::uint64_t data_start = CheckLocalHeader(bytes, got, entry) - entry.local_offset;
    std::uint64_t need = data_start + entry.packed_size;
    if (need > got) {
      // A longer local extra field than guessed: read it all again.
      bytes = ArchiveBytes(entry.local_offset, need, got);
      if (got < need) CutShort(entry);
    }
    const unsigned char* extra = bytes + kLocalHeaderSize + (bytes[26] | bytes[27] << 8);
    const EntryMethod method = MethodOf(entry, bytes, extra, bytes[28] | bytes[29] << 8);
    const unsigned char* data = bytes + data_start;
    if (!IsPlainStoredOrDeflated(method)) {
      EntryReader reader(entry, method, std::make_unique<MemorySource>(data, entry.packed_size), *passwords,
                         kDecoderMemory);
      unsigned char* result = plain.Reserve(std::max<std::uint64_t>(entry.plain_size, 1));
      reader.Fill(result, entry.plain_size);
      reader.Finish();
      return result;
    }
    if (entry.method == 0) {
      CheckStoredSize(entry);
      if (libdeflate_crc32(0, data, entry.plain_size) != entry.crc) BadData(entry, "its CRC does not match");
      return data;
    }
    unsigned char* result = plain.Reserve(std::max<std::uint64_t>(entry.plain_size, 1));
    std::uint32_t crc = 0;
    CheckInflated(entry, whole_inflater.Inflate(data, entry.packed_size, result, entry.plain_size, crc));
    if (crc != entry.crc) BadData(entry, "its CRC does not match");
    return result;
  }

  // Larger entries: the stored bytes read a piece at a time, inflated (with
  // the CRC) into the writer's buffers and written behind on the other core,
  // so memory stays bounded whatever the size. Never more than the declared
  // size is written.
  void CopyStreamed(const CentralEntry& entry, PartialFile& out) {
    unsigned char header[kLocalHeaderSize];
    std::uint64_t data_start =
        CheckLocalHeader(header, ReadAt(archive_fd, header, sizeof header, entry.local_offset), entry);
    if (entry.method == 0) CheckStoredSize(entry);
    WriteBehindFile file(writer, out.fd());
    std::uint32_t crc = entry.method == 0 ? CopyStored(entry, data_start) : InflateStreamed(entry, data_start);
    if (int error = file.Finish()) throw common::FailureFromErrno(error, "Cannot write", out.shown());
    if (crc != entry.crc) BadData(entry, "its CRC does not match");
  }

  std::uint32_t CopyStored(const CentralEntry& entry, std::uint64_t at) {
    std::uint32_t crc = 0;
    for (std::uint64_t done = 0; done < entry.plain_size && !writer.Failed();) {
      unsigned char* chunk = writer.Acquire();
      std::uint64_t want = std::min<std::uint64_t>(WriteBehind::kChunkSize, entry.plain_size - done);
      std::uint64_t got = ReadAt(archive_fd, chunk, want, at + done);
      if (got < want) CutShort(entry);
      crc = libdeflate_crc32(crc, chunk, got);
      Submit(got);
      done += got;
    }
    return crc;
  }

  std::uint32_t InflateStreamed(const CentralEntry& entry, std::uint64_t at) {
    if (!inflater) inflater.reset(new inflate_state);
    inflate_state& state = *inflater;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, with the CRC of what comes out
    unsigned char* input = streamed_input.Reserve(kStreamedInput);
    std::uint64_t read = 0;
    std::uint64_t produced = 0;
    while (!writer.Failed()) {
      if (state.avail_in == 0 && read < entry.packed_size) {
        std::uint64_t want = std::min(kStreamedInput, entry.packed_size - read);
        std::uint64_t got = ReadAt(archive_fd, input, want, at + read);
        if (got < want) CutShort(entry);
        read += got;
        state.next_in = input;
        state.avail_in = static_cast<std::uint32_t>(got);
      }
      // Past the declared size, a byte of room only tells whether more data follows.
      const std::uint64_t room = entry.plain_size - produced;
      unsigned char probe[1];
      unsigned char* chunk = room > 0 ? writer.Acquire() : probe;
      const std::uint32_t capacity =
          static_cast<std::uint32_t>(room > 0 ? std::min<std::uint64_t>(WriteBehind::kChunkSize, room) : 1);
      state.next_out = chunk;
      state.avail_out = capacity;
      const std::uint32_t input_before = state.avail_in;
      if (isal_inflate(&state) < 0) BadData(entry, "its compressed data is invalid");
      const std::uint32_t got = capacity - state.avail_out;
      if (room == 0 && got > 0) BadData(entry, "it holds more data than its size");
      if (room > 0 && got > 0) Submit(got);
      produced += got;
      if (state.block_state == ISAL_BLOCK_FINISH) break;
      // No progress: the stream wants input that the entry does not have.
      if (got == 0 && state.avail_in == input_before) BadData(entry, "its compressed data is invalid");
    }
    if (!writer.Failed() && produced != entry.plain_size) BadData(entry, "it holds less data than its size");
    return state.crc;
  }

  // A large entry through its reader: decoded into the writer's buffers and
  // written behind, never more than the declared size, checked before the
  // caller renames the file into place.
  void CopyDecoded(const CentralEntry& entry, PartialFile& out) {
    WriteBehindFile file(writer, out.fd());
    for (std::uint64_t done = 0; done < entry.plain_size && !writer.Failed();) {
      unsigned char* chunk = writer.Acquire();
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(WriteBehind::kChunkSize, entry.plain_size - done));
      streamed->Fill(chunk, want);
      Submit(want);
      done += want;
      if (progress) progress->Add(want);
    }
    if (int error = file.Finish()) throw common::FailureFromErrno(error, "Cannot write", out.shown());
    streamed->Finish();
    streamed.reset();
  }

  // The entry's plain bytes into `out`; `ready` is what Prepare returned.
  void Copy(const CentralEntry& entry, const unsigned char* ready, PartialFile& out) {
    if (ready) {
      out.Write(ready, entry.plain_size);
      return;
    }
    if (streamed) return CopyDecoded(entry, out);
    CopyStreamed(entry, out);
  }
};

Extractor::Extractor(int archive_fd, const std::vector<CentralEntry>& entries, Passwords& passwords)
    : impl_(std::make_unique<Impl>()) {
  impl_->archive_fd = archive_fd;
  impl_->entries = &entries;
  impl_->passwords = &passwords;
}

Extractor::~Extractor() {
  impl_.reset();
  ReleaseDecoderMemory();
}

void Extractor::ForgetDirectories() {
  impl_->directories.clear();
  impl_->directory_root = -1;
}

void Extractor::Extract(std::size_t index, const Destination& destination) {
  const CentralEntry& entry = (*impl_->entries)[index];
  impl_->progress = destination.progress;
  EntryPath path = CheckedEntryPath(entry.name, entry.backslash_separates);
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

  // Decided before decoding: a file that stays is not decoded, nor does it
  // ask for a password.
  if (!destination.overwrite && impl_->AlreadyThere(destination, parts)) return;
  const unsigned char* ready = impl_->Prepare(index);

  const auto& dir = impl_->DirectoryFor(destination, parts);
  // When overwriting, the rename itself refuses a directory in the way.
  struct stat existing;
  if (!destination.overwrite && fstatat(dir.fd.get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return;
  impl_->CheckFreeSpace(dir, entry, shown);

  const mode_t mode = ModeFor(entry);
  std::time_t when = 0;
  bool has_time = impl_->TimeOf(entry, when);
  PartialFile out(dir.fd.get(), leaf, shown, mode, ready != nullptr);
  impl_->Copy(entry, ready, out);
  out.Finish(mode, has_time, when);
  out.Commit(leaf, destination.overwrite);
}

}  // namespace engine
