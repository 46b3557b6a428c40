#include "engine/extract/decode_ahead.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include "engine/extract/entry_reader.h"
#include "engine/decode/entry_source.h"
#include "engine/extract/local_header.h"
#include "engine/decode/method_decoders.h"

namespace engine {

namespace {

constexpr std::uint64_t kLargestEntry = std::uint64_t{32} << 20;  // plain and packed
constexpr std::uint64_t kHeldBound = std::uint64_t{64} << 20;     // plain bytes held ahead
constexpr std::size_t kFurthest = 64;                             // entries looked ahead at most
// A worker's decoder gets less than the extractor's own: an entry that needs
// more is left to the extractor, so the workers never multiply the bound.
constexpr std::size_t kWorkerDecoderMemory = std::size_t{48} << 20;
constexpr std::size_t kStep = std::size_t{1} << 20;  // decoded between looks at whether to go on
constexpr std::uint64_t kSpareBound = std::uint64_t{64} << 20;  // buffers kept for reuse

std::atomic<AheadPolicy> policy{AheadPolicy::kWhenCoresAreFree};

}  // namespace

void SetDecodeAheadPolicy(AheadPolicy value) { policy = value; }

struct DecodeAhead::Slot {
  enum class State { kPlanned, kWorking, kDone };
  std::size_t index = 0;
  State state = State::kPlanned;
  Buffer buffer;                           // when done and decoded; empty when left to the extractor
  std::atomic<bool> dropped{false};        // nobody will take it: stop early
};

bool DecodeAhead::Worth(const CentralEntry& entry) {
  // The methods whose decoding, not the disk, sets the pace: BZip2, LZMA, XZ,
  // PPMd. The others decode faster than memory taken ahead costs.
  const bool slow = entry.method == 12 || entry.method == 14 || entry.method == 95 || entry.method == 98;
  return slow && !(entry.flags & 0x0001) && CanDecode(entry.method) && entry.plain_size <= kLargestEntry &&
         entry.packed_size <= kLargestEntry;
}

DecodeAhead::DecodeAhead(const MultiPartFile& archive, const std::vector<CentralEntry>& entries, DecoderMemory& memory)
    : archive_(archive), entries_(entries), memory_(memory) {
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  workers_.Start(cores, [this] { Work(); }, [this] { StopWorkers(); });
}

DecodeAhead::~DecodeAhead() {
  StopWorkers();
  workers_.Join();
}

void DecodeAhead::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& [index, slot] : slots_) slot->dropped = true;
  }
  changed_.notify_all();
}

void DecodeAhead::Drop(std::map<std::size_t, std::shared_ptr<Slot>>::iterator at) {
  at->second->dropped = true;
  // A worker still at it gives its buffer back when it ends.
  if (at->second->state == Slot::State::kDone) GiveBack(std::move(at->second->buffer));
  held_ -= entries_[at->first].plain_size;
  slots_.erase(at);
}

DecodeAhead::Buffer DecodeAhead::NewBuffer(std::uint64_t size) {
  auto best = spare_.end();
  for (auto it = spare_.begin(); it != spare_.end(); ++it) {
    if (it->capacity >= size && (best == spare_.end() || it->capacity < best->capacity)) best = it;
  }
  if (best != spare_.end()) {
    Buffer buffer = std::move(*best);
    spare_.erase(best);
    spare_bytes_ -= buffer.capacity;
    return buffer;
  }
  // Whole mebibytes, so that a buffer fits more of the entries that follow.
  Buffer buffer;
  buffer.capacity = std::max<std::uint64_t>((size + kStep - 1) / kStep * kStep, kStep);
  buffer.bytes.reset(new unsigned char[buffer.capacity]);
  return buffer;
}

void DecodeAhead::GiveBack(Buffer buffer) {
  if (!buffer.bytes || spare_bytes_ + buffer.capacity > kSpareBound) return;
  spare_bytes_ += buffer.capacity;
  spare_.push_back(std::move(buffer));
}

const unsigned char* DecodeAhead::Take(std::size_t index, StopFlag stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  held_ -= taken_size_;
  GiveBack(std::move(taken_));
  taken_ = Buffer();
  taken_size_ = 0;
  // A walk that starts again from an earlier entry plans afresh; entries
  // before this one were passed over.
  if (index < last_index_) {
    while (!slots_.empty()) Drop(slots_.begin());
    planned_to_ = 0;
  }
  last_index_ = index;
  while (!slots_.empty() && slots_.begin()->first < index) Drop(slots_.begin());

  const unsigned char* result = nullptr;
  auto found = slots_.find(index);
  if (found != slots_.end()) {
    std::shared_ptr<Slot> slot = found->second;
    // Not started: the caller decodes it at once rather than wait for a worker.
    if (slot->state != Slot::State::kPlanned) {
      // A worker may be well into a large entry: a stop is looked for meanwhile.
      while (!changed_.wait_for(lock, std::chrono::milliseconds(20),
                                [&] { return slot->state == Slot::State::kDone; })) {
        ThrowIfStopped(stop);
        workers_.ThrowIfFailed();
      }
      if (slot->buffer.bytes) {
        taken_ = std::move(slot->buffer);
        taken_size_ = entries_[index].plain_size;
        held_ += taken_size_;
        result = taken_.bytes.get();
      }
    }
    Drop(slots_.find(index));
  }
  Plan(index + 1);
  lock.unlock();
  changed_.notify_all();
  return result;
}

void DecodeAhead::Plan(std::size_t from) {
  const AheadPolicy now = policy;
  if (now == AheadPolicy::kNever || (now == AheadPolicy::kWhenCoresAreFree && !spare_cores_.Available())) {
    planned_to_ = std::max(planned_to_, from);
    return;
  }
  std::size_t next = std::max(from, planned_to_);
  const std::size_t furthest = std::min(entries_.size(), from + kFurthest);
  for (; next < furthest; ++next) {
    const CentralEntry& entry = entries_[next];
    if (!Worth(entry)) continue;
    // Held bytes come back as entries are taken; planning goes on then.
    if (held_ + entry.plain_size > kHeldBound) break;
    auto slot = std::make_shared<Slot>();
    slot->index = next;
    slots_[next] = slot;
    held_ += entry.plain_size;
  }
  planned_to_ = next;
}

void DecodeAhead::Work() {
  for (;;) {
    std::shared_ptr<Slot> slot;
    Buffer buffer;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      auto planned = [&] {
        for (auto& [index, candidate] : slots_) {
          if (candidate->state == Slot::State::kPlanned) return candidate;
        }
        return std::shared_ptr<Slot>();
      };
      changed_.wait(lock, [&] { return stopping_ || planned(); });
      if (stopping_) return;
      slot = planned();
      try {
        buffer = NewBuffer(entries_[slot->index].plain_size);
        slot->state = Slot::State::kWorking;
      } catch (const std::bad_alloc&) {
        // No memory to decode into: the extractor decodes it itself.
        slot->state = Slot::State::kDone;
      }
    }
    if (slot->state == Slot::State::kDone) {
      changed_.notify_all();
      continue;
    }
    const bool decoded = Decode(entries_[slot->index], *slot, buffer.bytes.get());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (decoded && !slot->dropped) {
        slot->buffer = std::move(buffer);
      } else {
        GiveBack(std::move(buffer));
      }
      buffer = Buffer();
      slot->state = Slot::State::kDone;
    }
    changed_.notify_all();
  }
}

bool DecodeAhead::Decode(const CentralEntry& entry, const Slot& slot, unsigned char* into) {
  try {
    const LocalData local = ReadLocalHeader(archive_, entry);
    if (IsPlainStoredOrDeflated(local.method) || local.method.encryption != EntryMethod::Encryption::kNone) {
      return false;
    }
    EntryReader reader(entry, local.method,
                       std::make_unique<ArchiveSpanSource>(archive_, local.start, entry.packed_size, entry.name),
                       no_passwords_, kWorkerDecoderMemory, &memory_);
    for (std::uint64_t done = 0; done < entry.plain_size;) {
      if (slot.dropped) return false;
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(kStep, entry.plain_size - done));
      reader.Fill(into + done, step);
      done += step;
    }
    reader.Finish();
    return true;
  } catch (...) {
    // The extractor does it again and reports what it finds.
    return false;
  }
}

}  // namespace engine
