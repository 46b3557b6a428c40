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

namespace {

std::string Hex32(std::uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

}  // namespace

std::string HeadersDisagreement(const unsigned char* header, const CentralEntry& entry) {
  constexpr std::uint16_t kSizesAfterData = 0x0008;
  std::string said;
  auto differ = [&said](const std::string& what, const std::string& central, const std::string& local) {
    said += (said.empty() ? "" : " and ") + what + " (" + central + " in the central directory, " + local +
            " in the local header)";
  };
  const std::uint16_t method = GetLe16(header + 8);
  if (method != entry.method) differ("the compression method", std::to_string(entry.method), std::to_string(method));
  if ((GetLe16(header + 6) & kSizesAfterData) == 0) {
    const std::uint32_t crc = GetLe32(header + 14);
    if (crc != entry.crc) differ("the CRC", Hex32(entry.crc), Hex32(crc));
    const std::uint32_t packed = GetLe32(header + 18);
    if (packed != kZip64Marker32 && packed != entry.packed_size) {
      differ("the compressed size", std::to_string(entry.packed_size), std::to_string(packed));
    }
    const std::uint32_t plain = GetLe32(header + 22);
    if (plain != kZip64Marker32 && plain != entry.plain_size) {
      differ("the size", std::to_string(entry.plain_size), std::to_string(plain));
    }
  }
  return said;
}

void HeadersDisagree(const CentralEntry& entry, const std::string& disagreement) {
  throw common::Failure(common::kDamagedArchive, "The archive is damaged: its central directory and the local header of " +
                                                     QuotedName(entry.name) + " disagree on " + disagreement + ".");
}

void CheckHeadersAgree(const MultiPartFile& archive, const CentralEntry& entry) {
  unsigned char header[kLocalHeaderSize];
  std::string disagreement;
  try {
    if (archive.ReadAt(header, sizeof header, entry.local_offset) < sizeof header) return;
  } catch (const common::Failure&) {
    return;  // the failure already on its way says enough
  }
  if (GetLe32(header) != kLocalHeaderSignature) return;
  disagreement = HeadersDisagreement(header, entry);
  if (!disagreement.empty()) HeadersDisagree(entry, disagreement);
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
