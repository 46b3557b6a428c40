#pragma once
// Large entries, streamed: read a piece at a time, inflated or decoded (with
// the CRC) into the writer's buffers and written behind on another core, so
// memory stays bounded whatever the size. Stored and deflated entries take
// their own paths; every other method, and every encrypted entry, goes
// through an EntryReader. Never more than the declared size is written.

#include <cstdint>
#include <memory>

#include <isa-l/igzip_lib.h>

#include "engine/archive/central_directory.h"
#include "engine/io/multi_part_file.h"
#include "engine/crypto/passwords.h"
#include "engine/decode/decoder_memory.h"
#include "engine/extract/entry_reader.h"
#include "engine/extract/kept_buffer.h"
#include "engine/extract/partial_file.h"
#include "engine/extract/write_behind.h"
#include "engine/io/progress.h"
#include "engine/io/stop_flag.h"

namespace engine {

class StreamedEntries {
 public:
  // `archive`, `passwords` and `memory` outlive this.
  StreamedEntries(const MultiPartFile& archive, Passwords& passwords, DecoderMemory& memory);
  ~StreamedEntries();
  StreamedEntries(const StreamedEntries&) = delete;
  StreamedEntries& operator=(const StreamedEntries&) = delete;

  // Reads the local header; an entry that needs a decoder or a password gets
  // its reader here (the password found), before anything is made for it.
  // Throws common::Failure.
  void Prepare(const CentralEntry& entry);

  // The prepared entry's plain bytes into `out`, told to `progress` (may be
  // null) as they are written; checked before the caller puts the file in place.
  // Throws kStopped once `stop` holds true, within a piece of the entry.
  void Copy(const CentralEntry& entry, PartialFile& out, ProgressCounter* progress, StopFlag stop);

  // Drops the prepared reader.
  void Drop() { reader_.reset(); }

  // Ends the writer's thread and gives every buffer back.
  void Release();

 private:
  struct InflaterFree {
    void operator()(inflate_state* state) const { delete state; }
  };

  void Submit(std::size_t size);
  void CopyDecoded(const CentralEntry& entry, PartialFile& out);
  void CopyPlain(const CentralEntry& entry, PartialFile& out);
  std::uint32_t CopyStored(const CentralEntry& entry, std::uint64_t at);
  std::uint32_t InflateStreamed(const CentralEntry& entry, std::uint64_t at);

  const MultiPartFile& archive_;
  Passwords& passwords_;
  DecoderMemory& memory_;
  std::unique_ptr<EntryReader> reader_;  // the prepared entry's, when it needs one
  std::unique_ptr<inflate_state, InflaterFree> inflater_;
  KeptBuffer input_;
  std::unique_ptr<WriteBehind> writer_;
  ProgressCounter* progress_ = nullptr;  // the current entry's
  StopFlag stop_ = nullptr;
};

}  // namespace engine
