#pragma once
// Decodes the entries that follow the one being extracted, on worker threads
// and into memory, so that the slow methods (LZMA, XZ, BZip2, PPMd and the
// like) keep every core busy: the extraction run asks for one entry at a
// time, in the directory's order, and while one is written the next ones are
// already decoded. Taken are only entries of those methods that need no
// password and are small enough, within a bound on the memory held, and only
// while the machine has a core to spare: on a busy one the buffers' memory
// traffic costs more than the other core gives. Every check the
// extractor makes is made here too, and whatever goes wrong ahead is left for
// the extractor to do again itself, so a failure is always its own.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/archive/central_directory.h"
#include "engine/io/multi_part_file.h"
#include "engine/crypto/passwords.h"
#include "engine/decode/decoder_memory.h"
#include "engine/extract/spare_cores.h"
#include "engine/io/stop_flag.h"
#include "engine/io/thread_group.h"

namespace engine {

// When entries are decoded ahead: while a core is free (the engine's own
// choice), or always and never for tests that must take one way.
enum class AheadPolicy { kWhenCoresAreFree, kAlways, kNever };
void SetDecodeAheadPolicy(AheadPolicy policy);

class DecodeAhead {
 public:
  // `archive`, `entries` and `memory` outlive this.
  DecodeAhead(const MultiPartFile& archive, const std::vector<CentralEntry>& entries, DecoderMemory& memory);
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // Whether an entry is of the kind taken ahead, from its central header.
  static bool Worth(const CentralEntry& entry);

  // Entry `index` is being extracted: its plain bytes, checked, when they
  // were decoded ahead (waiting for a worker still at it), valid until the
  // next call; null when the caller must decode it itself. Starts work on
  // the entries after it. Throws kStopped once `stop` holds true while it
  // waits, and what a worker failed with outside any entry.
  const unsigned char* Take(std::size_t index, StopFlag stop);

 private:
  struct Slot;
  // Memory for an entry's plain bytes; kept for the next entries when given
  // back, as fresh memory costs a page fault a page.
  struct Buffer {
    std::unique_ptr<unsigned char[]> bytes;
    std::uint64_t capacity = 0;
  };

  Buffer NewBuffer(std::uint64_t size);  // under the lock
  void GiveBack(Buffer buffer);          // under the lock

  void Plan(std::size_t from);
  void Drop(std::map<std::size_t, std::shared_ptr<Slot>>::iterator at);
  void Work();
  void StopWorkers();
  bool Decode(const CentralEntry& entry, const Slot& slot, unsigned char* into);

  const MultiPartFile& archive_;
  const std::vector<CentralEntry>& entries_;
  DecoderMemory& memory_;  // the extractor's, shared by the workers
  Passwords no_passwords_;  // never asked: encrypted entries are not taken
  SpareCores spare_cores_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, std::shared_ptr<Slot>> slots_;  // planned, at work or decoded, by entry
  std::size_t planned_to_ = 0;  // entries before it were looked at
  std::size_t last_index_ = 0;  // the entry last taken
  Buffer taken_;  // what the last Take gave
  std::vector<Buffer> spare_;
  std::uint64_t spare_bytes_ = 0;
  std::uint64_t taken_size_ = 0;
  std::uint64_t held_ = 0;  // plain bytes of every slot and of taken_
  bool stopping_ = false;
  ThreadGroup workers_;  // last: they start once the rest exists
};

}  // namespace engine
