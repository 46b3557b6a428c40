#include "engine/extract/descriptor_sizes.h"

#include <cstdint>

#include "common/failure.h"
#include "engine/archive/zip_format.h"
#include "engine/extract/local_header.h"

namespace engine {

namespace {

constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
// Deflate's densest: a 258-byte match in a little over two bits.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

}  // namespace

std::optional<CentralEntry> SizedByDescriptor(const MultiPartFile& archive, const CentralEntry& entry) {
  if (entry.method != kMethodDeflated || (entry.flags & 0x0001) || !(entry.flags & 0x0008)) return std::nullopt;
  unsigned char header[kLocalHeaderSize];
  const std::uint64_t got = archive.ReadAt(header, sizeof header, entry.local_offset);
  std::uint64_t data_start = 0;
  try {
    data_start = CheckLocalHeader(header, got, entry);
  } catch (const common::Failure&) {
    return std::nullopt;  // the first attempt's own failure stands
  }
  const std::uint64_t after = data_start + entry.packed_size;
  const std::uint64_t room = entry.span_limit - after;
  // With or without its signature, with 32- or 64-bit sizes: four lengths.
  if (room != 12 && room != 16 && room != 20 && room != 24) return std::nullopt;
  unsigned char bytes[24];
  if (archive.ReadAt(bytes, room, after) < room) return std::nullopt;
  const bool signed_form = room == 16 || room == 24;
  if (signed_form && GetLe32(bytes) != kDescriptorSignature) return std::nullopt;
  const unsigned char* at = bytes + (signed_form ? 4 : 0);
  const bool wide = room == 20 || room == 24;
  const std::uint32_t crc = GetLe32(at);
  const std::uint64_t packed = wide ? GetLe64(at + 4) : GetLe32(at + 4);
  const std::uint64_t plain = wide ? GetLe64(at + 12) : GetLe32(at + 8);
  if (crc != entry.crc || packed != entry.packed_size || plain == entry.plain_size) return std::nullopt;
  if (plain > entry.packed_size * kDeflateMaxRatio || plain > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  CentralEntry sized = entry;
  sized.plain_size = plain;
  return sized;
}

}  // namespace engine
