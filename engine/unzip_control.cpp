#include "engine/unzip_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "common/drive_map.h"
#include "common/failure.h"
#include "common/path_text.h"
#include "common/wildcard.h"
#include "engine/archive/archive_file.h"
#include "engine/archive/central_directory.h"
#include "engine/archive/entry_date.h"
#include "engine/archive/entry_path.h"
#include "engine/archive/entry_spans.h"
#include "engine/archive/local_header_walk.h"
#include "engine/extract/data_check.h"
#include "engine/extract/extractor.h"
#include "engine/io/failure_edge.h"
#include "engine/crypto/passwords.h"

namespace engine {

namespace {

std::string SlashSeparated(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Byte order with "\\" read as "/", so a name given either way finds its entry.
int CompareSlashSeparated(std::string_view a, std::string_view b) {
  const std::size_t common_size = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common_size; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i] == '\\' ? '/' : a[i]);
    unsigned char y = static_cast<unsigned char>(b[i] == '\\' ? '/' : b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// An archive that cannot be read: the reader's reason, kept apart from the
// path that the description puts in front of it.
struct Unreadable : common::Failure {
  Unreadable(const common::Failure& failure, const std::string& path)
      : common::Failure(failure.number(), path + ": " + failure.description()), reason(failure.description()) {}
  std::string reason;
};

bool IsBareDrive(const std::string& path) {
  return path.size() == 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

}  // namespace

struct UnzipControl::State {
  // Settings.
  std::string archive_path;
  std::string entry_spec;
  std::string target_dir;
  bool overwrite = false;
  bool drop_paths = false;

  Passwords passwords;

  // Results.
  int result_code = 0;
  std::string result_text;
  std::string missing_part;  // of a split archive, after a failed count
  std::int64_t entry_count = 0;
  std::string entry_name;
  std::int64_t packed_size = 0;
  std::string entry_date;
  std::int64_t plain_size = 0;

  // The open archive: our index, then the file and the name lookup on first extraction.
  std::optional<CentralDirectory> directory;
  std::filesystem::path native_path;
  size_t next = 0;
  std::unique_ptr<MultiPartFile> archive;  // every part of a split archive
  // Entry numbers in name order ("\\" as "/"), made at the first extraction:
  // four bytes an entry, and no worse than n log n whatever the names.
  std::vector<std::uint32_t> by_name;
  std::unique_ptr<Extractor> extractor;  // uses archive and passwords

  // The destination last extracted to, kept open while it stays the same directory.
  UniqueFd root;
  std::string root_native;
  dev_t root_device = 0;
  ino_t root_inode = 0;

  // Dates already formatted during the walk, by the value they came from:
  // entries of one archive share few dates, and local time is costly.
  std::unordered_map<std::uint64_t, std::string> dates;

  ProgressCounter progress;
  const std::atomic<bool>* stop = nullptr;
  // Files given up by a stopped run, closed while its failure is shown; the
  // next count waits for them (freeing a large file's blocks takes a while).
  LateClose discards;
  std::shared_ptr<const common::DriveMap> drives;
  bool drives_handed = false;

  // A path setting changed: without a map handed, its snapshot is taken now,
  // on the thread that sets it.
  void PathChanged() {
    if (!drives_handed) drives = common::DriveMap::Snapshot();
  }

  // Set once a path is: the archive's path is set before any request reads one.
  const common::DriveMap& Drives() const {
    if (!drives) throw common::Failure(common::kInternalError, "No drives were given.");
    return *drives;
  }

  void Close() {
    extractor.reset();
    directory.reset();
    archive.reset();
    passwords.ForgetWorking();
    by_name = std::vector<std::uint32_t>();
    dates.clear();
    next = 0;
  }

  void Open() {
    Close();
    if (archive_path.empty()) throw common::Failure(common::kNotAnArchive, "No archive was named.");
    std::filesystem::path native = Drives().ToNative(archive_path);
    try {
      directory = ReadCentralDirectory(native);
    } catch (const OverlappingEntries& failure) {
      throw Unreadable(failure, archive_path);
    } catch (const MissingPart& failure) {
      // Nothing to recover: the entries are there, in the part to fetch.
      missing_part = failure.part;
      throw Unreadable(failure, archive_path);
    } catch (const common::Failure& failure) {
      // Only a sound central directory decides; without one, what the local
      // headers still hold is recovered, if anything is.
      std::optional<CentralDirectory> walked;
      try {
        walked = WalkLocalHeaders(native, CheckEntryData, stop);
      } catch (const common::Failure& walk_failure) {
        if (walk_failure.number() == common::kStopped) throw;
      }
      if (!walked || walked->entries.empty()) throw Unreadable(failure, archive_path);
      directory = std::move(walked);
    }
    native_path = native;
  }

  const CentralDirectory& Directory() {
    if (!directory) Open();
    return *directory;
  }

  // The engine's own index decides what the archive holds; the file is
  // read through it, so what lists also extracts, unless a safety rule refuses it.
  void OpenForReading() {
    if (extractor) return;
    Directory();
    std::unique_ptr<MultiPartFile> file;
    if (directory->parts > 1) {
      try {
        file = std::make_unique<MultiPartFile>(OpenArchiveParts(native_path, directory->parts - 1));
      } catch (const common::Failure& failure) {
        throw Unreadable(failure, archive_path);
      }
    } else {
      UniqueFd single(open(native_path.c_str(), O_RDONLY | O_CLOEXEC));
      if (!single) throw common::FailureFromErrno(errno, "Cannot open", archive_path);
      file = std::make_unique<MultiPartFile>(std::move(single));
    }
    // Made before anything is kept, so a failure here leaves the archive closed.
    auto made = std::make_unique<Extractor>(*file, directory->entries, passwords);
    archive = std::move(file);
    extractor = std::move(made);
  }

  // Opens the destination, or keeps the one already open when the path still
  // names that same directory: one stat in place of an open and a close per entry.
  int OpenRoot(const std::string& native, const std::string& shown) {
    struct stat now;
    if (root.get() >= 0 && native == root_native && stat(native.c_str(), &now) == 0 && S_ISDIR(now.st_mode) &&
        now.st_dev == root_device && now.st_ino == root_inode) {
      return root.get();
    }
    root = UniqueFd();
    root_native.clear();
    if (extractor) extractor->ForgetDirectories();
    UniqueFd opened = OpenDestination(native, shown);
    struct stat info;
    if (fstat(opened.get(), &info) != 0) throw common::FailureFromErrno(errno, "Cannot open the destination", shown);
    root = std::move(opened);
    root_native = native;
    root_device = info.st_dev;
    root_inode = info.st_ino;
    return root.get();
  }

  std::vector<std::uint32_t> Matches(const std::string& spec) {
    const CentralDirectory& index = Directory();
    const auto& entries = index.entries;
    if (by_name.size() != entries.size()) {
      by_name.resize(entries.size());
      for (std::uint32_t i = 0; i < entries.size(); ++i) by_name[i] = i;
      std::sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
        int order = CompareSlashSeparated(entries[a].name, entries[b].name);
        return order != 0 ? order < 0 : a < b;
      });
    }
    std::string wanted = SlashSeparated(spec);
    std::vector<std::uint32_t> found;
    auto first = std::lower_bound(by_name.begin(), by_name.end(), wanted, [&](std::uint32_t i, const std::string& name) {
      return CompareSlashSeparated(entries[i].name, name) < 0;
    });
    for (auto it = first; it != by_name.end() && CompareSlashSeparated(entries[*it].name, wanted) == 0; ++it) {
      found.push_back(*it);
    }
    if (found.empty() && wanted.find_first_of("*?") != std::string::npos) {
      for (std::uint32_t i = 0; i < index.entries.size(); ++i) {
        if (common::WildcardMatch(wanted, SlashSeparated(entries[i].name))) found.push_back(i);
      }
    }
    std::sort(found.begin(), found.end());
    if (found.empty()) {
      throw common::Failure(common::kNoSuchEntry, "No entry of " + archive_path + " matches \"" + spec + "\".");
    }
    return found;
  }

  void Count() {
    discards.Wait();
    entry_count = 0;
    missing_part.clear();
    result_text.clear();
    try {
      Open();
      result_code = 0;
      entry_count = static_cast<std::int64_t>(directory->entries.size());
      // A listing of a million entries need not pay for the sum.
      std::uint64_t total = 0;
      if (progress.wanted()) {
        for (const CentralEntry& entry : directory->entries) total += entry.plain_size;
      }
      progress.Start(total);
    } catch (const Unreadable& failure) {
      Close();
      result_code = failure.number();
      result_text = failure.reason;
    } catch (const common::Failure& failure) {
      Close();
      if (failure.number() == common::kStopped) throw;
      result_code = failure.number();
      result_text = failure.description();
    } catch (const std::exception& error) {
      Close();
      result_code = common::kInternalError;
      result_text = error.what();
    }
  }

  void Next() {
    if (!directory || next >= directory->entries.size()) {
      throw common::Failure(common::kNoCurrentEntry, "There is no next entry.");
    }
    const CentralEntry& entry = directory->entries[next++];
    entry_name = entry.name;
    packed_size = static_cast<std::int64_t>(entry.packed_size);
    plain_size = static_cast<std::int64_t>(entry.plain_size);
    entry_date = DateOf(entry);
  }

  const std::string& DateOf(const CentralEntry& entry) {
    // The top bit keeps the two kinds of key apart (a Unix time fits 32 bits).
    std::uint64_t key = entry.has_unix_mtime
                            ? (std::uint64_t{1} << 63) | static_cast<std::uint64_t>(entry.unix_mtime)
                            : static_cast<std::uint64_t>(entry.dos_date) << 16 | entry.dos_time;
    auto found = dates.find(key);
    if (found != dates.end()) return found->second;
    if (dates.size() >= 4096) dates.clear();
    return dates.emplace(key, EntryDateText(entry)).first->second;
  }

  // The entries that `spec` names. When it names the entry the walk stands
  // on, that entry alone: each of several entries of one name then comes out
  // at its own step, in place of all of them at every step.
  std::vector<std::uint32_t> Named(const std::string& spec) {
    if (directory && next > 0 && CompareSlashSeparated(directory->entries[next - 1].name, spec) == 0) {
      return {static_cast<std::uint32_t>(next - 1)};
    }
    return Matches(spec);
  }

  void Extract() {
    std::string spec = common::Unquoted(entry_spec);
    std::vector<std::uint32_t> found = Named(spec);
    std::string shown = common::Unquoted(target_dir);
    if (IsBareDrive(shown)) shown += '\\';
    std::filesystem::path native = Drives().ToNative(shown);
    int root_fd = OpenRoot(native.string(), shown);
    OpenForReading();
    Destination destination{root_fd, shown, overwrite, drop_paths, &progress, stop, &discards};
    std::size_t done = 0;
    for (std::uint32_t i : found) {
      const CentralEntry& entry = directory->entries[i];
      const std::uint64_t before = progress.done();
      try {
        extractor->Extract(i, destination);
      } catch (const common::Failure& failure) {
        if (failure.number() != common::kStopped || found.size() == 1) throw;
        throw StoppedAfter(done, found.size(), "entries");
      }
      ++done;
      // Large entries counted themselves as they streamed; the rest count here.
      const std::uint64_t after = before + entry.plain_size;
      if (progress.done() < after) progress.Add(after - progress.done());
    }
  }
};

bool FailsOneEntry(int number) {
  switch (number) {
    case common::kDamagedArchive:
    case common::kUnsafeEntryName:
    case common::kBadEntryData:
    case common::kEncryptedEntry:
    case common::kUnsupportedMethod:
    case common::kPasswordNeeded:
    case common::kWrongPassword:
      return true;
    default:
      return false;
  }
}

UnzipControl::UnzipControl() : state_(std::make_unique<State>()) {}
UnzipControl::~UnzipControl() = default;

void UnzipControl::setArchivePath(const std::string& path) {
  if (path != state_->archive_path) {
    state_->Close();
    state_->archive_path = path;
    state_->PathChanged();
  }
}

void UnzipControl::setEntrySpec(const std::string& spec) { state_->entry_spec = spec; }
void UnzipControl::setTargetDir(const std::string& dir) {
  if (dir != state_->target_dir || !state_->drives) state_->PathChanged();
  state_->target_dir = dir;
}

void UnzipControl::setDrives(std::shared_ptr<const common::DriveMap> drives) {
  state_->drives_handed = drives != nullptr;
  state_->drives = std::move(drives);
  if (!state_->drives_handed) state_->PathChanged();
}
void UnzipControl::setOverwrite(bool overwrite) { state_->overwrite = overwrite; }
void UnzipControl::setDropPaths(bool drop) { state_->drop_paths = drop; }
void UnzipControl::setProgress(ProgressHook hook) { state_->progress.SetHook(std::move(hook)); }
void UnzipControl::setPassword(const std::string& password) { state_->passwords.Set(password); }
void UnzipControl::setPasswordPrompt(std::function<std::optional<Secret>(const std::string& entry_name)> prompt) {
  if (!prompt) {
    state_->passwords.SetPrompt({}, false);
    return;
  }
  state_->passwords.SetPrompt([prompt = std::move(prompt)](const std::string& entry, bool) { return prompt(entry); },
                              false);
}

void UnzipControl::setPasswordPrompt(
    std::function<std::optional<Secret>(const std::string& entry_name, bool again)> prompt) {
  const bool ask = static_cast<bool>(prompt);
  state_->passwords.SetPrompt(std::move(prompt), ask);
}

void UnzipControl::setStopFlag(const std::atomic<bool>* stop) { state_->stop = stop; }

void UnzipControl::endRun() {
  // The extractor goes first: its threads, buffers, decoder memory and kept
  // directories with it, then the files it read and wrote under.
  state_->extractor.reset();
  state_->archive.reset();
  state_->root = UniqueFd();
  state_->root_native.clear();
}

void UnzipControl::setRequest(int request) {
  if (request == kUnzipExtract && state_->stop && state_->stop->load()) {
    throw common::Failure(common::kStopped, "Stopped.");
  }
  OnlyFailures([&] {
    switch (request) {
      case kUnzipCount: state_->Count(); break;
      case kUnzipNext: state_->Next(); break;
      case kUnzipExtract: state_->Extract(); break;
      default: throw common::Failure(common::kBadRequest, "Unknown request " + std::to_string(request) + ".");
    }
  });
}

int UnzipControl::resultCode() const { return state_->result_code; }
std::string UnzipControl::resultText() const { return state_->result_text; }
std::int64_t UnzipControl::entryCount() const { return state_->entry_count; }
std::string UnzipControl::entryName() const { return state_->entry_name; }
std::int64_t UnzipControl::packedSize() const { return state_->packed_size; }
std::string UnzipControl::entryDate() const { return state_->entry_date; }
std::int64_t UnzipControl::plainSize() const { return state_->plain_size; }
bool UnzipControl::recovered() const { return state_->directory && state_->directory->recovered; }
std::int64_t UnzipControl::lostCount() const {
  return recovered() ? static_cast<std::int64_t>(state_->directory->lost) : 0;
}
bool UnzipControl::endMissing() const { return recovered() && state_->directory->end_missing; }
std::string UnzipControl::missingPart() const { return state_->missing_part; }

}  // namespace engine
