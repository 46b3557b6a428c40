#include "engine/write/archive_update.h"

#include <fcntl.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "common/failure.h"
#include "engine/write/added_file.h"
#include "engine/write/compression_choice.h"
#include "engine/write/executable_tail.h"
#include "engine/io/file_io.h"
#include "engine/write/parallel_deflate.h"
#include "engine/write/replacement_file.h"
#include "engine/archive/zip_records.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Where an APK's signing block starts, just before the central directory;
// `central_start` when there is none. Any change to the archive voids the
// signature, and the block would sit unreferenced between entries.
std::uint64_t SigningBlockStart(int fd, std::uint64_t central_start) {
  static const char kMagic[] = "APK Sig Block 42";
  unsigned char tail[24];
  if (central_start < sizeof tail ||
      ReadFullyAt(fd, tail, sizeof tail, central_start - sizeof tail) != static_cast<std::int64_t>(sizeof tail) ||
      std::memcmp(tail + 8, kMagic, 16) != 0) {
    return central_start;
  }
  const std::uint64_t size = GetLe64(tail);
  if (size < 24 || size > central_start - 8) return central_start;
  const std::uint64_t start = central_start - size - 8;
  unsigned char head[8];
  if (ReadFullyAt(fd, head, sizeof head, start) != static_cast<std::int64_t>(sizeof head) || GetLe64(head) != size) {
    return central_start;
  }
  return start;
}

constexpr std::uint32_t kNone = UINT32_MAX;
constexpr std::size_t kPiece = 1 << 20;

// Follows links one hop at a time, so a link to a file not yet made resolves too.
fs::path ResolveLinks(fs::path path, const std::string& windows_path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      std::error_code ec;
      if (fs::exists(path, ec)) {
        fs::path real = fs::canonical(path, ec);
        if (ec) throw common::FailureFromErrno(ec.value(), "Cannot open", windows_path);
        return real;
      }
      fs::path parent = fs::canonical(path.parent_path(), ec);
      if (ec || !fs::is_directory(parent, ec)) {
        throw common::Failure(common::kPathNotFound, "Path not found: " + windows_path);
      }
      return parent / path.filename();
    }
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) throw common::FailureFromErrno(ec.value(), "Cannot open", windows_path);
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  throw common::Failure(common::kPathFileAccessError, "Too many levels of links: " + windows_path);
}

// The old central directory's records, front to back, a piece at a time.
class OldRecords {
 public:
  OldRecords(int fd, std::uint64_t start, std::uint64_t size, const std::string& windows_path)
      : fd_(fd), start_(start), size_(size), windows_path_(windows_path) {}

  // The next record, valid until the next call.
  std::string_view Next() {
    const char* fixed = Have(kCentralRecordSize);
    if (GetLe32(fixed) != kCentralRecordSignature) Changed();
    const std::size_t total =
        kCentralRecordSize + GetLe16(fixed + 28) + GetLe16(fixed + 30) + GetLe16(fixed + 32);
    const char* record = Have(total);
    held_from_ += total;
    return {record, total};
  }

 private:
  // `count` bytes from the current record on.
  const char* Have(std::size_t count) {
    if (buffer_.size() - held_from_ < count) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(held_from_));
      held_from_ = 0;
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, kPiece), size_ - read_ + buffer_.size()));
      if (want < count) Changed();
      const std::size_t kept = buffer_.size();
      buffer_.resize(want);
      if (ReadFullyAt(fd_, buffer_.data() + kept, want - kept, start_ + read_) != static_cast<std::int64_t>(want - kept)) {
        Changed();
      }
      read_ += want - kept;
    }
    return buffer_.data() + held_from_;
  }

  // The index was read from the same open file, so this is a file changed meanwhile.
  [[noreturn]] void Changed() const {
    throw common::Failure(common::kDamagedArchive,
                          "The archive " + windows_path_ + " changed while it was being rewritten");
  }

  int fd_;
  std::uint64_t start_;
  std::uint64_t size_;
  const std::string& windows_path_;
  std::vector<char> buffer_;
  std::size_t held_from_ = 0;
  std::uint64_t read_ = 0;
};

NewEntry EntryFor(const ItemFile& file) {
  NewEntry entry;
  entry.name = file.entry_name;
  entry.plain_size = static_cast<std::uint64_t>(file.info.st_size);
  entry.mtime = file.info.st_mtime;
  // Unix mode in the high half; the DOS read-only bit for Windows readers.
  entry.external_attributes = (static_cast<std::uint32_t>(file.info.st_mode) & 0xFFFF) << 16;
  if ((file.info.st_mode & S_IWUSR) == 0) entry.external_attributes |= 0x01;
  return entry;
}

// A file too large to deflate whole: read, deflated and written a piece at a
// time. Its header goes first and is written again once the sizes are known.
void StreamFile(ReplacementFile& out, const ItemFile& file, NewEntry& entry, ProgressCounter& progress,
                StopFlag stop) {
  const bool worth_deflating = DeflateHelps(file);
  entry.local_zip64 = NeedsZip64(entry.plain_size);
  entry.method = worth_deflating ? kMethodDeflated : kMethodStored;
  const std::uint64_t header_at = out.position();
  out.Write(LocalHeader(entry));
  const std::uint64_t data_at = out.position();
  std::unique_ptr<unsigned char[]> input(new unsigned char[kPiece]);
  std::unique_ptr<unsigned char[]> output(new unsigned char[kPiece]);
  for (bool deflated = worth_deflating;; deflated = false) {
    AddedFile in(file);
    z_stream stream{};
    // Raw deflate, as a ZIP entry holds it.
    if (deflated && deflateInit2(&stream, DeflateLevelFor(entry.plain_size), Z_DEFLATED, -MAX_WBITS, 8,
                                 Z_DEFAULT_STRATEGY) != Z_OK) {
      throw common::Failure(common::kInternalError, "Cannot start compressing " + file.windows_path);
    }
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(deflated ? &stream : nullptr, deflateEnd);
    std::uint32_t crc = 0;
    for (bool last = false; !last;) {
      ThrowIfStopped(stop);
      std::size_t n = in.Read(input.get(), kPiece);
      // A second pass, storing after all, reads the same bytes: counted once.
      if (deflated || !worth_deflating) progress.Add(n);
      last = n < kPiece;
      if (last) in.Finish();
      crc = libdeflate_crc32(crc, input.get(), n);
      if (!deflated) {
        out.Write(input.get(), n);
        continue;
      }
      stream.next_in = input.get();
      stream.avail_in = static_cast<uInt>(n);
      for (int result = Z_OK;;) {
        stream.next_out = output.get();
        stream.avail_out = static_cast<uInt>(kPiece);
        result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        out.Write(output.get(), kPiece - stream.avail_out);
        if (last ? result == Z_STREAM_END : stream.avail_out != 0) break;
      }
    }
    entry.crc = crc;
    entry.packed_size = out.position() - data_at;
    // The start promised more than the whole gave: stored after all.
    if (!deflated || entry.packed_size < entry.plain_size) break;
    out.Truncate(data_at);
    entry.method = kMethodStored;
  }
  out.WriteAt(header_at, LocalHeader(entry));
}

}  // namespace

ArchiveUpdate::ArchiveUpdate(const fs::path& native, std::string windows_path)
    : windows_path_(std::move(windows_path)) {
  real_ = ResolveLinks(native, windows_path_);
  original_fd_.reset(open(real_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!original_fd_) {
    if (errno == ENOENT) return;  // a new archive
    throw common::FailureFromErrno(errno, "Cannot open the archive", windows_path_);
  }
  if (fstat(original_fd_.get(), &original_) != 0) {
    throw common::FailureFromErrno(errno, "Cannot open the archive", windows_path_);
  }
  if (S_ISDIR(original_.st_mode)) {
    throw common::Failure(common::kPathFileAccessError, windows_path_ + " is a directory, not an archive");
  }
  if (!S_ISREG(original_.st_mode)) {
    throw common::Failure(common::kPathFileAccessError, windows_path_ + " is not a regular file");
  }
  identity_ = FileIdentity{original_.st_dev, original_.st_ino};
  if (original_.st_size == 0) return;  // an empty file becomes the archive
  try {
    // The very file opened above, so the index and the bytes copied agree.
    const fs::path self = "/proc/self/fd/" + std::to_string(original_fd_.get());
    std::error_code ec;
    // A split archive's parts are not rewritten: that descriptor names no part beside it.
    directory_ = ReadCentralDirectory(fs::exists(self, ec) ? self : real_, SplitArchives::kRefuse);
  } catch (const common::Failure& failure) {
    // An archive whose directory cannot be read is never rewritten: what
    // its local headers hold can still be extracted from it as it is.
    throw common::Failure(failure.number(), "Cannot add to " + windows_path_ + ": " + failure.description() +
                                                ". Nothing was added; its entries may still be extracted.");
  }
}

void ArchiveUpdate::Write(const std::vector<ItemFile>& files, ProgressCounter& progress, StopFlag stop,
                          LateClose* discards) {
  std::size_t files_done = 0;
  try {
    WriteAll(files, progress, stop, discards, files_done);
  } catch (const common::Failure& failure) {
    if (failure.number() != common::kStopped) throw;
    throw StoppedAfter(files_done, files.size(), files.size() == 1 ? "file" : "files");
  }
}

void ArchiveUpdate::WriteAll(const std::vector<ItemFile>& files, ProgressCounter& progress, StopFlag stop,
                             LateClose* discards, std::size_t& files_done) {
  ParallelDeflate deflate(files);  // the workers start at once
  std::uint64_t total = original_fd_ ? static_cast<std::uint64_t>(original_.st_size) : 0;
  for (const ItemFile& file : files) total += static_cast<std::uint64_t>(file.info.st_size);
  progress.Start(total);
  ReplacementFile out(real_, windows_path_, original_fd_ ? &original_ : nullptr, discards);
  const auto& entries = directory_.entries;
  // The kept entries are copied a bounded piece at a time, so that a stop is seen.
  auto copy = [&](std::uint64_t from, std::uint64_t length) {
    constexpr std::uint64_t kCopyPiece = std::uint64_t{32} << 20;
    while (length > 0) {
      ThrowIfStopped(stop);
      const std::uint64_t piece = std::min(length, kCopyPiece);
      out.CopyFrom(original_fd_.get(), from, piece);
      progress.Add(piece);
      from += piece;
      length -= piece;
    }
  };

  // A name added replaces every entry of that name; the first one's central
  // record gives its place to the new entry's.
  std::unordered_map<std::string_view, std::uint32_t> added;
  added.reserve(files.size());
  for (std::uint32_t i = 0; i < files.size(); ++i) added.emplace(files[i].entry_name, i);
  std::vector<bool> dropped(entries.size());
  std::vector<std::uint32_t> replaced_by(entries.size(), kNone);
  std::vector<std::uint32_t> replaces(files.size(), kNone);
  if (!added.empty()) {
    for (std::uint32_t k = 0; k < entries.size(); ++k) {
      auto found = added.find(entries[k].name.view());
      if (found == added.end()) continue;
      dropped[k] = true;
      if (replaces[found->second] == kNone) {
        replaces[found->second] = k;
        replaced_by[k] = found->second;
      }
    }
  }

  // The stub and the kept entries, in file order: each run of neighbours is
  // one copy, taking along any bytes between them.
  std::vector<std::uint64_t> new_offset(entries.size());
  if (original_fd_) {
    std::vector<std::uint32_t> order(entries.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    auto by_offset = [&](std::uint32_t a, std::uint32_t b) { return entries[a].local_offset < entries[b].local_offset; };
    if (!std::is_sorted(order.begin(), order.end(), by_offset)) std::sort(order.begin(), order.end(), by_offset);
    std::uint64_t run_start = 0;
    std::uint64_t run_end = directory_.stub_length;
    for (std::uint32_t k : order) {
      const CentralEntry& entry = entries[k];
      if (dropped[k]) continue;
      if (entry.local_offset != run_end) {
        copy(run_start, run_end - run_start);
        run_start = entry.local_offset;
      }
      new_offset[k] = out.position() + (entry.local_offset - run_start);
      run_end = entry.span_limit;
    }
    if (run_end == directory_.central_start) {
      run_end = std::max(run_start, SigningBlockStart(original_fd_.get(), directory_.central_start));
    }
    copy(run_start, run_end - run_start);
  }

  // The added files, in the order listed.
  std::vector<NewEntry> written;
  written.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i, files_done = i) {
    ThrowIfStopped(stop);
    NewEntry& entry = written.emplace_back(EntryFor(files[i]));
    entry.local_offset = out.position();
    if (!deflate.Takes(i)) {
      StreamFile(out, files[i], entry, progress, stop);
      continue;
    }
    const ParallelDeflate::Outcome& outcome = deflate.Wait(i, stop);
    entry.crc = outcome.crc;
    entry.packed_size = outcome.size;
    entry.method = outcome.deflated ? kMethodDeflated : kMethodStored;
    out.Write(LocalHeader(entry));
    out.Write(outcome.data.get(), outcome.size);
    deflate.Release(i);
    progress.Add(entry.plain_size);
  }

  // The central directory: the old records in their order, a replaced one's
  // place taken by its replacement, then the records of the names new here.
  const std::uint64_t central_start = out.position();
  std::uint64_t count = 0;
  std::string records;
  records.reserve(2 * kPiece);
  auto pass = [&] {
    if (records.size() < kPiece) return;
    out.Write(records);
    records.clear();
  };
  // A record the index dropped as a repeat of another entry's is dropped
  // here too; each entry takes its own record by number.
  OldRecords old(original_fd_.get(), directory_.central_start, directory_.central_size, windows_path_);
  for (std::uint64_t r = 0, k = 0; k < entries.size(); ++r) {
    std::string_view record = old.Next();
    if (directory_.RecordOf(k) != r) continue;
    if (dropped[k]) {
      if (replaced_by[k] != kNone) {
        AppendCentralRecord(records, written[replaced_by[k]]);
        ++count;
      }
    } else {
      const std::size_t at = records.size();
      records.append(record);
      if (!SetCentralOffset(records, at, new_offset[k])) {
        throw common::Failure(common::kDamagedArchive, "Cannot add to " + windows_path_ + ": the entry " +
                                                           std::string(entries[k].name) +
                                                           " has no room for its new offset");
      }
      ++count;
    }
    ++k;
    pass();
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (replaces[i] != kNone) continue;
    AppendCentralRecord(records, written[i]);
    ++count;
    pass();
  }
  std::string comment(directory_.comment_size, '\0');
  errno = 0;
  if (!comment.empty() && ReadFullyAt(original_fd_.get(), comment.data(), comment.size(), directory_.comment_offset) !=
                              static_cast<std::int64_t>(comment.size())) {
    throw common::FailureFromErrno(errno ? errno : EIO, "Cannot read the archive", windows_path_);
  }
  const std::uint64_t central_size = out.position() + records.size() - central_start;
  AppendEndRecords(records, count, central_start, central_size, comment);
  out.Write(records);
  if (original_fd_) {
    // A self-extractor's section that runs on past its end record keeps
    // those bytes after the new one, and the program still ends no sooner
    // than it did where the archive got shorter (zeros: an old record there
    // would be taken for the end).
    const std::uint64_t archive_end = directory_.comment_offset + directory_.comment_size;
    const std::uint64_t file_size = static_cast<std::uint64_t>(original_.st_size);
    const std::uint64_t tail_end = ExecutableTailEnd(original_fd_.get(), archive_end, file_size);
    if (tail_end > archive_end) {
      const std::string zeros(kPiece, '\0');
      while (out.position() < archive_end) {
        ThrowIfStopped(stop);
        out.Write(zeros.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, archive_end - out.position())));
      }
    }
    copy(archive_end, tail_end - archive_end);
  }
  ThrowIfStopped(stop);
  out.Commit(static_cast<bool>(original_fd_));
  progress.Finish();
}

}  // namespace engine
