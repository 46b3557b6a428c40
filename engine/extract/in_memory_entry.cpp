#include "engine/extract/in_memory_entry.h"

#include <algorithm>

#include <libdeflate.h>

#include "common/failure.h"
#include "engine/decode/entry_source.h"
#include "engine/extract/entry_checks.h"
#include "engine/extract/entry_reader.h"
#include "engine/extract/local_header.h"

namespace engine {

// A window always holds a whole entry taken here, with the longest local header it can have.
static_assert(ArchiveWindow::kSize >= kLocalHeaderSize + 2 * 0xFFFF + InMemoryEntries::kLargest);

InMemoryEntries::InMemoryEntries(const MultiPartFile& archive, Passwords& passwords, DecoderMemory& memory)
    : passwords_(passwords), memory_(memory), window_(archive), plain_(kLargest) {}

const unsigned char* InMemoryEntries::Decode(const CentralEntry& entry) {
  std::uint64_t name_size = entry.header_name().empty() ? entry.name.size() : entry.header_name().size();
  std::uint64_t guess = kLocalHeaderSize + name_size + 64 + entry.packed_size;
  guess = std::min(guess, entry.span_limit - entry.local_offset);
  guess = std::max(guess, kLocalHeaderSize);
  std::uint64_t got = 0;
  const unsigned char* bytes = window_.Bytes(entry.local_offset, guess, got);
  std::uint64_t data_start = CheckLocalHeader(bytes, got, entry) - entry.local_offset;
  std::uint64_t need = data_start + entry.packed_size;
  if (need > got) {
    // A longer local extra field than guessed: read it all again.
    bytes = window_.Bytes(entry.local_offset, need, got);
    if (got < need) CutShort(entry);
  }
  const unsigned char* extra = bytes + kLocalHeaderSize + (bytes[26] | bytes[27] << 8);
  const EntryMethod method = MethodOf(entry, bytes, extra, bytes[28] | bytes[29] << 8);
  const unsigned char* data = bytes + data_start;
  if (!IsPlainStoredOrDeflated(method)) {
    EntryReader reader(entry, method, std::make_unique<MemorySource>(data, entry.packed_size), passwords_,
                       kExtractorDecoderMemory, &memory_);
    unsigned char* result = plain_.Reserve(std::max<std::uint64_t>(entry.plain_size, 1));
    reader.Fill(result, entry.plain_size);
    reader.Finish();
    return result;
  }
  if (entry.method == 0) {
    CheckStoredSize(entry);
    if (libdeflate_crc32(0, data, entry.plain_size) != entry.crc) BadData(entry, "its CRC does not match");
    return data;
  }
  if (!inflater_) inflater_ = std::make_unique<WholeInflater>();
  unsigned char* result = plain_.Reserve(std::max<std::uint64_t>(entry.plain_size, 1));
  std::uint32_t crc = 0;
  CheckInflated(entry, inflater_->Inflate(data, entry.packed_size, result, entry.plain_size, crc));
  if (crc != entry.crc) BadData(entry, "its CRC does not match");
  return result;
}

void InMemoryEntries::Release() {
  window_.Release();
  plain_.Release();
  inflater_.reset();
}

}  // namespace engine
