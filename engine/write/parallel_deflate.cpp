#include "engine/write/parallel_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <exception>
#include <thread>

#include "engine/write/added_file.h"
#include "engine/write/compression_choice.h"

namespace engine {

struct ParallelDeflate::Slot {
  enum class State { kPending, kWorking, kDone, kReleased };
  State state = State::kPending;
  bool takes = false;
  std::uint64_t reserved = 0;  // bytes counted in flight for this slot
  // Written by one worker while kWorking; read by the writer once kDone.
  Outcome outcome;
};

// One compressor a level, made when a file first needs that level.
struct Compressors {
  std::array<libdeflate_compressor*, 13> by_level{};
  ~Compressors() {
    for (auto* compressor : by_level) {
      if (compressor) libdeflate_free_compressor(compressor);
    }
  }
  libdeflate_compressor* For(int level) {
    auto& compressor = by_level[static_cast<size_t>(level)];
    if (!compressor) compressor = libdeflate_alloc_compressor(level);
    if (!compressor) throw std::bad_alloc();
    return compressor;
  }
};

ParallelDeflate::ParallelDeflate(const std::vector<ItemFile>& files) : files_(files) {
  size_t taken = 0;
  slots_.reserve(files.size());
  for (const ItemFile& file : files) {
    auto slot = std::make_unique<Slot>();
    slot->takes = static_cast<std::uint64_t>(file.info.st_size) <= kWholeFileLimit;
    if (slot->takes) ++taken;
    slots_.push_back(std::move(slot));
  }
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  threads = std::min(threads, taken);
  workers_.Start(static_cast<unsigned>(threads), [this] { Work(); }, [this] { StopWorkers(); });
}

ParallelDeflate::~ParallelDeflate() {
  StopWorkers();
  workers_.Join();
}

void ParallelDeflate::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_ready_.notify_all();
}

bool ParallelDeflate::Takes(size_t index) const { return slots_[index]->takes; }

void ParallelDeflate::Work() {
  Compressors compressors;
  for (;;) {
    size_t index;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        while (next_ < slots_.size() && !slots_[next_]->takes) ++next_;
        if (stop_ || next_ == slots_.size()) return;
        // The file read in, and room for a deflated copy smaller than it.
        auto size = static_cast<std::uint64_t>(files_[next_].info.st_size);
        std::uint64_t cost = 2 * size;
        // Slots are taken in order, and the writer releases each before it
        // waits for the next: when the one it waits for is next, nothing is in flight.
        if (in_flight_ == 0 || in_flight_ + cost <= kBytesInFlight) {
          index = next_++;
          slots_[index]->state = Slot::State::kWorking;
          slots_[index]->reserved = cost;
          in_flight_ += cost;
          break;
        }
        work_ready_.wait(lock);
      }
    }
    Compress(index, compressors);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Slot& slot = *slots_[index];
      std::uint64_t held = slot.outcome.data ? slot.outcome.size : 0;
      in_flight_ -= slot.reserved - std::min(slot.reserved, held);
      slot.reserved = std::min(slot.reserved, held);
      slot.state = Slot::State::kDone;
    }
    result_ready_.notify_all();
    work_ready_.notify_all();
  }
}

void ParallelDeflate::Compress(size_t index, Compressors& compressors) {
  Outcome& outcome = slots_[index]->outcome;
  const ItemFile& file = files_[index];
  try {
    auto size = static_cast<size_t>(file.info.st_size);
    AddedFile in(file);
    std::unique_ptr<unsigned char[]> input(new unsigned char[std::max<size_t>(size, 1)]);
    if (in.Read(input.get(), size) != size) in.Finish();  // says how it changed
    in.Finish();
    outcome.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, input.get(), size));
    size_t packed = 0;
    std::unique_ptr<unsigned char[]> output;
    if (size > 0) {
      // Only a smaller result is worth keeping; otherwise the file is stored.
      output.reset(new unsigned char[size]);
      packed = libdeflate_deflate_compress(compressors.For(DeflateLevelFor(size)), input.get(), size,
                                           output.get(), size - 1);
    }
    if (packed > 0) {
      outcome.data = std::move(output);
      outcome.size = packed;
      outcome.deflated = true;
    } else {
      outcome.data = std::move(input);
      outcome.size = size;
    }
  } catch (const common::Failure& failure) {
    outcome.failure = failure;
    outcome.data.reset();
  } catch (const std::bad_alloc&) {
    outcome.failure = common::Failure(common::kInternalError, "Not enough memory to add " + file.windows_path);
    outcome.data.reset();
  } catch (const std::exception& error) {
    outcome.failure = common::Failure(common::kInternalError, "Cannot add " + file.windows_path + ": " + error.what());
    outcome.data.reset();
  }
}

const ParallelDeflate::Outcome& ParallelDeflate::Wait(size_t index, StopFlag stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  Slot& slot = *slots_[index];
  while (!result_ready_.wait_for(lock, std::chrono::milliseconds(20),
                                 [&] { return slot.state == Slot::State::kDone; })) {
    ThrowIfStopped(stop);
    workers_.ThrowIfFailed();
  }
  if (slot.outcome.failure) throw *slot.outcome.failure;
  return slot.outcome;
}

void ParallelDeflate::Release(size_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = *slots_[index];
    if (slot.state != Slot::State::kDone) return;
    slot.state = Slot::State::kReleased;
    slot.outcome.data.reset();
    in_flight_ -= slot.reserved;
    slot.reserved = 0;
  }
  work_ready_.notify_all();
}

}  // namespace engine
