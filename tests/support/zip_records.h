#pragma once
// Reads an archive's records byte by byte, without the engine or libzip, so
// tests can take an entry's compressed data as the tool that wrote it left it.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct RawEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t plain_size = 0;
  std::string data;  // the compressed bytes, as they follow the local header
};

// Every entry of the archive held in `archive`, in central directory order.
// No ZIP64 and no archive comment parsing beyond finding the end record.
// Throws std::runtime_error when the records are not where they say.
std::vector<RawEntry> ReadRawEntries(const std::string& archive);

}  // namespace testing_support
