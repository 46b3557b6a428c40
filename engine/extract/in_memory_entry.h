#pragma once
// Small entries, read, decoded and checked in memory before their file is
// made: header and data come in one read of the archive window, and the
// buffers are kept from one entry to the next.

#include <cstdint>
#include <memory>


#include "engine/archive/central_directory.h"
#include "engine/io/multi_part_file.h"
#include "engine/crypto/passwords.h"
#include "engine/decode/decoder_memory.h"
#include "engine/decode/inflate_decoder.h"
#include "engine/extract/archive_window.h"
#include "engine/extract/kept_buffer.h"

namespace engine {

class InMemoryEntries {
 public:
  // Entries up to this size, packed and plain, are taken.
  static constexpr std::uint64_t kLargest = 1u << 20;

  // `archive`, `passwords` and `memory` outlive this.
  InMemoryEntries(const MultiPartFile& archive, Passwords& passwords, DecoderMemory& memory);

  static bool Takes(const CentralEntry& entry) {
    return entry.packed_size <= kLargest && entry.plain_size <= kLargest;
  }

  // Checks the local header, reads, decodes and checks the entry; its plain
  // bytes, valid until the next call. Throws common::Failure.
  const unsigned char* Decode(const CentralEntry& entry);

  // Gives the buffers back.
  void Release();

 private:
  Passwords& passwords_;
  DecoderMemory& memory_;
  ArchiveWindow window_;
  KeptBuffer plain_;
  std::unique_ptr<WholeInflater> inflater_;  // made for the first deflated entry
};

}  // namespace engine
