#include "engine/extract/local_header.h"

#include <vector>

#include "common/failure.h"
#include "engine/archive/entry_path.h"

namespace engine {

namespace {

[[noreturn]] void HeaderMissing(const CentralEntry& entry) {
  throw common::Failure(common::kDamagedArchive,
                        "The archive is damaged: the local header of " + QuotedName(entry.name) + " is missing.");
}

}  // namespace

std::uint64_t CheckLocalHeader(const unsigned char* header, std::uint64_t got, const CentralEntry& entry) {
  if (got < kLocalHeaderSize || GetLe32(header) != kLocalHeaderSignature) HeaderMissing(entry);
  std::uint64_t data_start = entry.local_offset + kLocalHeaderSize + GetLe16(header + 26) + GetLe16(header + 28);
  if (data_start + entry.packed_size > entry.span_limit) {
    throw common::Failure(common::kDamagedArchive, "The archive is damaged: the data of " + QuotedName(entry.name) +
                                                       " overlaps what follows it.");
  }
  return data_start;
}

LocalData ReadLocalHeader(const MultiPartFile& archive, const CentralEntry& entry) {
  unsigned char header[kLocalHeaderSize];
  LocalData local;
  local.start = CheckLocalHeader(header, archive.ReadAt(header, sizeof header, entry.local_offset), entry);
  // Only WinZip AES keeps what the extraction needs in the local extra field.
  std::vector<unsigned char> extra;
  if (entry.method == kAesMethod) {
    const std::uint64_t name_size = header[26] | header[27] << 8;
    extra.resize(header[28] | header[29] << 8);
    if (archive.ReadAt(extra.data(), extra.size(), entry.local_offset + kLocalHeaderSize + name_size) <
        extra.size()) {
      HeaderMissing(entry);
    }
  }
  local.method = MethodOf(entry, header, extra.data(), extra.size());
  return local;
}

}  // namespace engine
