#pragma once
// The ZIP format's fixed numbers and its little-endian fields, shared by the
// reader and the writer.

#include <cstdint>
#include <string>

namespace engine {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralRecordSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

// Sizes of the records' fixed parts.
inline constexpr std::uint64_t kLocalHeaderSize = 30;
inline constexpr std::uint64_t kCentralRecordSize = 46;
inline constexpr std::uint64_t kEndRecordSize = 22;
inline constexpr std::uint64_t kZip64LocatorSize = 20;
inline constexpr std::uint64_t kZip64EndSize = 56;

// Where a 32-bit field gives way to the ZIP64 extra field.
inline constexpr std::uint64_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

inline void PutLe16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value);
  out += static_cast<char>(value >> 8);
}
inline void PutLe32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift);
}
inline void PutLe64(std::string& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out += static_cast<char>(value >> shift);
}
inline void SetLe32(char* at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<char>(value >> (8 * k));
}
inline void SetLe64(char* at, std::uint64_t value) {
  for (int k = 0; k < 8; ++k) at[k] = static_cast<char>(value >> (8 * k));
}
inline std::uint16_t GetLe16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
inline std::uint32_t GetLe32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
inline std::uint64_t GetLe64(const unsigned char* at) {
  return GetLe32(at) | static_cast<std::uint64_t>(GetLe32(at + 4)) << 32;
}
inline std::uint16_t GetLe16(const char* at) { return GetLe16(reinterpret_cast<const unsigned char*>(at)); }
inline std::uint32_t GetLe32(const char* at) { return GetLe32(reinterpret_cast<const unsigned char*>(at)); }
inline std::uint64_t GetLe64(const char* at) { return GetLe64(reinterpret_cast<const unsigned char*>(at)); }

}  // namespace engine
