#include "engine/extract/extractor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/failure.h"
#include "engine/archive/entry_path.h"
#include "engine/decode/decoder_memory.h"
#include "engine/extract/decode_ahead.h"
#include "engine/extract/descriptor_sizes.h"
#include "engine/extract/file_times.h"
#include "engine/extract/free_space.h"
#include "engine/extract/in_memory_entry.h"
#include "engine/extract/kept_directories.h"
#include "engine/extract/local_header.h"
#include "engine/extract/partial_file.h"
#include "engine/extract/streamed_entry.h"

namespace engine {

struct Extractor::Impl {
  Impl(const MultiPartFile& file, const std::vector<CentralEntry>& all, Passwords& passwords)
      : archive(file), entries(all), in_memory(file, passwords, memory), streamed(file, passwords, memory) {}

  const MultiPartFile& archive;
  const std::vector<CentralEntry>& entries;
  DecoderMemory memory;  // before every user of it, so it is given back last
  std::unique_ptr<DecodeAhead> ahead;  // made for the first entry worth it
  InMemoryEntries in_memory;
  StreamedEntries streamed;
  KeptDirectories directories;
  FreeSpace free_space;
  FileTimes times;

  // Checks the local header and finds how the entry is read. An entry taken
  // in memory, or one decoded ahead, is also read, decoded and its CRC
  // checked, and its plain bytes returned, all before anything is created for
  // it. A large one is prepared for streaming (its password found) and gives null.
  const unsigned char* Prepare(std::size_t index, const CentralEntry& entry, StopFlag stop) {
    streamed.Drop();
    if (DecodeAhead::Worth(entry)) {
      if (!ahead) ahead = std::make_unique<DecodeAhead>(archive, entries, memory);
      if (const unsigned char* decoded = ahead->Take(index, stop)) return decoded;
    }
    if (!InMemoryEntries::Takes(entry)) {
      streamed.Prepare(entry);
      return nullptr;
    }
    return in_memory.Decode(entry);
  }

  // The files this extractor wrote, by destination and parts: an extractor
  // lives for one run, and no entry of a run replaces another's file. With
  // each name, the last number it was given, so that many entries of one
  // name cost no more than one each.
  std::unordered_map<std::string, std::uint64_t> written;

  static std::string WrittenKey(const Destination& destination, const std::vector<std::string>& parts) {
    std::string key = destination.shown_root;
    for (const std::string& part : parts) key += '\0' + part;
    return key;
  }

  // Where a file this run wrote is still there under the name: the next name
  // numbered as "same (2).txt" that nothing has, neither a file of this run
  // nor one there before it.
  void TakeFreeName(const Destination& destination, std::vector<std::string>& parts) {
    const auto found = written.find(WrittenKey(destination, parts));
    if (found == written.end() || !directories.Holds(destination.root_fd, parts)) return;
    const std::string leaf = parts.back();
    const std::size_t dot = leaf.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string stem = has_extension ? leaf.substr(0, dot) : leaf;
    const std::string extension = has_extension ? leaf.substr(dot) : std::string();
    std::uint64_t& number = found->second;
    do {
      parts.back() = stem + " (" + std::to_string(++number) + ")" + extension;
    } while (directories.Holds(destination.root_fd, parts));
  }

  // Decodes `entry` (entry `index`, or that entry sized otherwise) into the
  // file `parts` under the destination, put in place once it checks out.
  void Write(std::size_t index, const CentralEntry& entry, const std::vector<std::string>& parts,
             const std::string& shown, const Destination& destination) {
    const std::string& leaf = parts.back();
    const unsigned char* ready = Prepare(index, entry, destination.stop);

    const KeptDirectory& dir = directories.For(destination.root_fd, destination.shown_root, parts);
    // When overwriting, the rename itself refuses a directory in the way.
    struct stat existing;
    if (!destination.overwrite && fstatat(dir.fd.get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return;
    free_space.Check(dir.fd.get(), dir.device, entry, shown);

    const mode_t mode = ModeFor(entry);
    std::time_t when = 0;
    bool has_time = times.TimeOf(entry, when);
    PartialFile out(dir.fd.get(), leaf, shown, mode, ready != nullptr, destination.discards);
    if (ready) {
      out.Write(ready, entry.plain_size);
    } else {
      streamed.Copy(entry, out, destination.progress, destination.stop);
    }
    out.Finish(mode, has_time, when);
    out.Commit(leaf, destination.overwrite);
    written.try_emplace(WrittenKey(destination, parts), 1);
  }
};

Extractor::Extractor(const MultiPartFile& archive, const std::vector<CentralEntry>& entries,
                     Passwords& passwords)
    : impl_(std::make_unique<Impl>(archive, entries, passwords)) {}

Extractor::~Extractor() = default;

void Extractor::ForgetDirectories() { impl_->directories.Forget(); }

void Extractor::Extract(std::size_t index, const Destination& destination) {
  const CentralEntry& entry = impl_->entries[index];
  ThrowIfStopped(destination.stop);
  EntryPath path = CheckedEntryPath(entry.name, entry.backslash_separates);
  if (path.is_directory) {
    if (!destination.drop_paths) {
      OpenDirectoryUnder(destination.root_fd, path.parts, path.parts.size(), destination.shown_root);
    }
    return;
  }
  std::vector<std::string>& parts = path.parts;
  if (destination.drop_paths) parts.erase(parts.begin(), parts.end() - 1);
  impl_->TakeFreeName(destination, parts);
  const std::string shown = ShownPath(destination.shown_root, parts, parts.size());

  // Decided before decoding: a file that stays is not decoded, nor does it
  // ask for a password.
  if (!destination.overwrite && impl_->directories.Holds(destination.root_fd, parts)) return;
  try {
    try {
      impl_->Write(index, entry, parts, shown, destination);
    } catch (const common::Failure& failure) {
      // Listed with another size than its data descriptor gives: the stream
      // decides, as other readers let it, where the descriptor vouches for it.
      if (failure.number() != common::kBadEntryData) throw;
      const std::optional<CentralEntry> sized = SizedByDescriptor(impl_->archive, entry);
      if (!sized) throw;
      impl_->Write(index, *sized, parts, shown, destination);
    }
  } catch (const common::Failure& failure) {
    // Data that fails its checks under headers that disagree: the headers
    // are the fault, not the data or the password.
    if (failure.number() == common::kBadEntryData || failure.number() == common::kWrongPassword) {
      CheckHeadersAgree(impl_->archive, entry);
    }
    throw;
  }
}

}  // namespace engine
