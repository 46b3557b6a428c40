#include "engine/archive/local_header_walk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/failure.h"
#include "engine/archive/archive_file.h"
#include "engine/archive/end_record.h"
#include "engine/archive/entry_names.h"
#include "engine/archive/entry_spans.h"
#include "engine/archive/extra_fields.h"
#include "engine/archive/zip_format.h"

namespace engine {

namespace {

constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint32_t kSpannedMarker = 0x30304b50;  // "PK00": a split archive made in one piece
constexpr std::uint16_t kSizesAfterData = 0x0008;
// Scanned a window at a time: memory stays bounded on a multi-GB archive.
constexpr std::uint64_t kWindow = 1 << 20;
// Enough on either side of a position for a descriptor with 64-bit sizes.
constexpr std::uint64_t kMargin = 24;
// What the data checks may read: room for a few wrong candidates over the
// whole file besides the one pass the right ones take.
constexpr std::uint64_t kBudgetBase = std::uint64_t{64} << 20;
constexpr std::uint64_t kBudgetTimes = 4;

bool IsRecordSignature(std::uint32_t sig) {
  return sig == kLocalHeaderSignature || sig == kCentralRecordSignature || sig == kEndSignature ||
         sig == kZip64EndSignature;
}

// A window of the file, refilled as the position moves forward.
class Window {
 public:
  explicit Window(const ReadOnlyFile& file) : file_(file) {}

  // The bytes at [from, to) of the file, clipped to it; valid until the next call.
  const unsigned char* Get(std::uint64_t from, std::uint64_t to, std::uint64_t& got) {
    to = std::min(to, file_.size());
    got = to > from ? to - from : 0;
    if (got > bytes_.size()) bytes_.resize(got);
    if (got > 0) file_.ReadInto(bytes_.data(), from, got);
    return bytes_.data();
  }

 private:
  const ReadOnlyFile& file_;
  Bytes bytes_;
};

// Where a data descriptor ends an entry whose sizes follow its data.
struct Descriptor {
  std::uint64_t at = 0;  // where the descriptor starts
  std::uint64_t length = 0;
  std::uint32_t crc = 0;
  std::uint64_t packed = 0;
  std::uint64_t plain = 0;
};

class Walk {
 public:
  Walk(const ReadOnlyFile& file, const EntryDataCheck& check, StopFlag stop)
      : file_(file), check_(check), budget_(file.size(), stop), window_(file), probe_(file) {}

  CentralDirectory Run() {
    const std::uint64_t start = FirstHeader();
    EntryNamer namer(directory_, 0, 0);
    std::uint64_t at = start;
    while (auto next = Entry(at, namer)) {
      at = *next;
      ThrowIfStopped(budget_.stop());
    }
    namer.Finish();
    CheckSpans(directory_, at);
    directory_.recovered = true;
    directory_.central_start = at;
    // A surviving end record says how many entries there were.
    try {
      const EndRecord end = FindEnd(file_);
      const std::uint64_t recovered = directory_.entries.size() + directory_.lost;
      if (end.entries > recovered && end.entries - recovered < file_.size()) directory_.lost += end.entries - recovered;
    } catch (const common::Failure&) {
      // Without one, only a walk that reached the central directory saw every entry.
      std::uint64_t got;
      const unsigned char* next = window_.Get(at, at + 4, got);
      directory_.end_missing = got < 4 || !IsRecordSignature(GetLe32(next)) || GetLe32(next) == kLocalHeaderSignature;
    }
    return std::move(directory_);
  }

 private:
  // The first local header: at the start, or past a self-extractor's stub.
  std::uint64_t FirstHeader() {
    std::uint64_t got;
    const unsigned char* head = window_.Get(0, 4, got);
    if (got == 4 && (GetLe32(head) == kDescriptorSignature || GetLe32(head) == kSpannedMarker)) {
      NotAnArchive("archives split over several disks are not supported");
    }
    if (got == 4 && GetLe32(head) == kLocalHeaderSignature) return 0;
    // The last part of a split archive holds what its other parts began.
    bool last_part = false;
    try {
      last_part = FindEnd(file_).last_disk > 0;
    } catch (const common::Failure&) {
    }
    if (last_part) NotAnArchive("archives split over several disks are not supported");
    for (std::uint64_t from = 0; from < file_.size(); from += kWindow) {
      ThrowIfStopped(budget_.stop());
      const unsigned char* bytes = window_.Get(from, from + kWindow + 3, got);
      for (std::uint64_t i = 0; i + 4 <= got; ++i) {
        if (bytes[i] == 'P' && GetLe32(bytes + i) == kLocalHeaderSignature && Plausible(from + i)) return from + i;
      }
    }
    NotAnArchive("no end of central directory record");
  }

  // A stub's code may hold the signature's bytes; a header counts when its
  // name is there and its data starts inside the file.
  bool Plausible(std::uint64_t at) {
    std::uint64_t got;
    const unsigned char* h = window_.Get(at, at + kLocalHeaderSize, got);
    if (got < kLocalHeaderSize) return false;
    const std::uint16_t name_size = GetLe16(h + 26);
    const std::uint16_t version = GetLe16(h + 4);
    return name_size > 0 && (version & 0xFF) <= 63 && at + kLocalHeaderSize + name_size + GetLe16(h + 28) <= file_.size();
  }

  // The entry whose local header is at `at`: listed, or counted lost. Gives
  // where the next header would be, or nothing where the walk ends.
  std::optional<std::uint64_t> Entry(std::uint64_t at, EntryNamer& namer) {
    std::uint64_t got;
    const unsigned char* h = window_.Get(at, at + kLocalHeaderSize, got);
    if (got < 4 || GetLe32(h) != kLocalHeaderSignature) return std::nullopt;
    if (got < kLocalHeaderSize) return Lost();
    CentralEntry entry;
    entry.made_by_system = 0xFF;  // unknown: the local header does not say
    entry.flags = GetLe16(h + 6);
    entry.method = GetLe16(h + 8);
    entry.dos_time = GetLe16(h + 10);
    entry.dos_date = GetLe16(h + 12);
    entry.crc = GetLe32(h + 14);
    entry.packed_size = GetLe32(h + 18);
    entry.plain_size = GetLe32(h + 22);
    entry.local_offset = at;
    const std::uint64_t name_size = GetLe16(h + 26);
    const std::uint64_t extra_size = GetLe16(h + 28);
    const std::uint64_t data_start = at + kLocalHeaderSize + name_size + extra_size;
    if (data_start > file_.size()) return Lost();
    Bytes header = file_.Read(at + kLocalHeaderSize, name_size + extra_size);
    const std::string_view raw(reinterpret_cast<const char*>(header.data()), name_size);
    const bool after_data = (entry.flags & kSizesAfterData) != 0;
    ParsedExtra extra;
    bool zip64 = false;
    try {
      // Sizes that follow the data leave the header's own unused.
      const bool need_plain = !after_data && entry.plain_size == kZip64Marker32;
      const bool need_packed = !after_data && entry.packed_size == kZip64Marker32;
      extra = ParseExtra(header.data() + name_size, extra_size, raw, entry, need_plain, need_packed, false);
      zip64 = HasZip64Field(header.data() + name_size, extra_size);
    } catch (const common::Failure&) {
      return Lost();
    }
    if (name_size == 0) return Lost();  // nothing to write it under

    std::uint64_t next;
    if (after_data) {
      std::optional<Descriptor> found = FindDescriptor(data_start, entry, zip64);
      if (!found) return Lost();
      entry.crc = found->crc;
      entry.packed_size = found->packed;
      entry.plain_size = found->plain;
      next = found->at + found->length;
    } else {
      if (entry.packed_size > file_.size() - data_start) return Lost();
      next = data_start + entry.packed_size;
      // A size that does not land on a record, the file's end or zeros
      // (a zeroed central directory) cannot be trusted.
      const unsigned char* after = window_.Get(next, next + 4, got);
      if (got == 4 && !IsRecordSignature(GetLe32(after)) && GetLe32(after) != kDescriptorSignature &&
          GetLe32(after) != 0) {
        return Lost();
      }
    }
    if (entry.plain_size > static_cast<std::uint64_t>(INT64_MAX)) return Lost();
    directory_.entries.push_back(entry);
    namer.Name(static_cast<std::uint32_t>(directory_.entries.size() - 1), raw, entry.flags, extra,
               entry.made_by_system);
    return next;
  }

  static bool HasZip64Field(const unsigned char* p, std::uint64_t size) {
    for (std::uint64_t at = 0; at + 4 <= size; at += 4 + GetLe16(p + at + 2)) {
      if (GetLe16(p + at) == kZip64ExtraId) return true;
    }
    return false;
  }

  std::optional<std::uint64_t> Lost() {
    ++directory_.lost;
    return std::nullopt;
  }

  // The first descriptor past `data_start` whose packed size is its distance
  // from there, with or without its signature, in the 32- or 64-bit form,
  // followed by a record or the file's end, whose data the check does not
  // reject. Candidates are tried in the order they start, so the check reads
  // the data once, front to back.
  std::optional<Descriptor> FindDescriptor(std::uint64_t data_start, const CentralEntry& entry, bool zip64) {
    std::unique_ptr<DataTrial> trial;
    if (check_) trial = check_(file_.bytes(), data_start, entry, budget_);
    // Found, not yet tried: each starts at most kMargin bytes before the
    // signature that gave it, so one starting further back than that from
    // where the scan is comes before any found later.
    std::vector<Descriptor> pending;
    std::uint64_t got;
    const unsigned char* bytes = nullptr;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    const auto try_pending = [&](std::uint64_t before) -> std::optional<Descriptor> {
      std::size_t tried = 0;
      std::optional<Descriptor> accepted;
      for (; tried < pending.size() && pending[tried].at < before; ++tried) {
        ThrowIfStopped(budget_.stop());
        // What follows a candidate is nearly always in the scanned window already.
        const std::uint64_t end = pending[tried].at + pending[tried].length;
        const unsigned char* after = end >= low && end + 4 <= high ? bytes + (end - low) : nullptr;
        if (Accepts(pending[tried], after, trial.get())) {
          accepted = pending[tried];
          break;
        }
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(tried));
      return accepted;
    };
    const auto add = [&](const Descriptor& found) {
      auto at = std::upper_bound(pending.begin(), pending.end(), found.at,
                                 [](std::uint64_t start, const Descriptor& d) { return start < d.at; });
      pending.insert(at, found);
    };
    for (std::uint64_t from = data_start; from < file_.size(); from += kWindow) {
      ThrowIfStopped(budget_.stop());
      low = std::max(data_start, from >= kMargin ? from - kMargin : 0);
      bytes = window_.Get(low, from + kWindow + kMargin, got);
      high = low + got;
      for (std::uint64_t q = from; q < from + kWindow && q + 4 <= high; ++q) {
        const unsigned char* const p = bytes + (q - low);
        if (*p != 'P' || p[1] != 'K') continue;
        const std::uint32_t sig = GetLe32(p);
        if (sig != kDescriptorSignature && !IsRecordSignature(sig)) continue;
        if (q >= kMargin) {
          if (auto accepted = try_pending(q - kMargin)) return accepted;
        }
        if (sig == kDescriptorSignature) {
          const std::uint64_t distance = q - data_start;
          if (!zip64 && q + 16 <= high && GetLe32(p + 8) == distance) {
            add({q, 16, GetLe32(p + 4), GetLe32(p + 8), GetLe32(p + 12)});
          }
          if (zip64 && q + 24 <= high && GetLe64(p + 8) == distance) {
            add({q, 24, GetLe32(p + 4), GetLe64(p + 8), GetLe64(p + 16)});
          }
        } else {
          if (!zip64 && q >= data_start + 12 && GetLe32(p - 8) == q - 12 - data_start) {
            add({q - 12, 12, GetLe32(p - 12), GetLe32(p - 8), GetLe32(p - 4)});
          }
          if (zip64 && q >= data_start + 20 && GetLe64(p - 16) == q - 20 - data_start) {
            add({q - 20, 20, GetLe32(p - 20), GetLe64(p - 16), GetLe64(p - 8)});
          }
        }
      }
    }
    return try_pending(UINT64_MAX);
  }

  // `after`: the four bytes after the candidate when the caller has them.
  bool Accepts(const Descriptor& candidate, const unsigned char* after, DataTrial* trial) {
    if (candidate.plain > static_cast<std::uint64_t>(INT64_MAX)) return false;
    // Stored data may hold a whole descriptor of its start; the real one is
    // followed by a record, the file's end, or a zeroed directory.
    std::uint64_t got = 4;
    if (!after) after = probe_.Get(candidate.at + candidate.length, candidate.at + candidate.length + 4, got);
    if (got == 4 && !IsRecordSignature(GetLe32(after)) && GetLe32(after) != 0) return false;
    return !trial || trial->Check(candidate.packed, candidate.crc, candidate.plain) != DataCheck::kWrong;
  }

  const ReadOnlyFile& file_;
  const EntryDataCheck& check_;
  CheckBudget budget_;
  Window window_;
  Window probe_;  // what follows a candidate, leaving the scanned window in place
  CentralDirectory directory_;
};

}  // namespace

CheckBudget::CheckBudget(std::uint64_t file_size, StopFlag stop)
    : left_(file_size > (UINT64_MAX - kBudgetBase) / kBudgetTimes ? UINT64_MAX
                                                                    : kBudgetBase + kBudgetTimes * file_size),
      stop_(stop) {}

bool CheckBudget::Spend(std::uint64_t bytes) {
  ThrowIfStopped(stop_);
  if (bytes > left_) {
    left_ = 0;
    return false;
  }
  left_ -= bytes;
  spent_ += bytes;
  return true;
}

CentralDirectory WalkLocalHeaders(const std::filesystem::path& path, const EntryDataCheck& check, StopFlag stop) {
  ReadOnlyFile file(path);
  return Walk(file, check, stop).Run();
}

}  // namespace engine
