#pragma once
// An entry's local header, as far as extraction needs it: where the data
// starts, checked against the central directory, and how the data is read.

#include <cstdint>
#include <string>

#include "engine/archive/central_directory.h"
#include "engine/extract/entry_reader.h"
#include "engine/archive/zip_format.h"
#include "engine/io/multi_part_file.h"

namespace engine {

// The local header must agree with the central one about where the data
// lies, and the data must end before the next entry or the central directory.
// `header` holds the header's first 30 bytes, `got` of them read; gives the
// absolute position of the data. Throws common::Failure(kDamagedArchive).
std::uint64_t CheckLocalHeader(const unsigned char* header, std::uint64_t got, const CentralEntry& entry);

// What the local header in `header` (its first 30 bytes) says otherwise than
// the central directory about the entry's method, CRC or sizes, as
// "the CRC (0x0000002a in the central directory, 0x0000002b in the local
// header)", several joined by "and"; "" where they agree. Sizes and CRC that
// follow the data (flag bit 3) or stand in ZIP64 fields are not compared.
std::string HeadersDisagreement(const unsigned char* header, const CentralEntry& entry);

// Throws common::Failure(kDamagedArchive) naming what the two headers of
// `entry` disagree on, when they do; otherwise, or when the local header
// cannot be read, returns. Data that fails its checks is laid at this door
// first: the password or the data are not to blame for a header at fault.
void CheckHeadersAgree(const MultiPartFile& archive, const CentralEntry& entry);

// The failure CheckHeadersAgree throws, for a disagreement already found.
[[noreturn]] void HeadersDisagree(const CentralEntry& entry, const std::string& disagreement);

struct LocalData {
  std::uint64_t start = 0;  // absolute position of the data
  EntryMethod method;
};

// Reads and checks the local header of `entry` from the archive, with its
// extra field where WinZip AES keeps what the extraction needs. Throws
// common::Failure as CheckLocalHeader and MethodOf do, or for a read error.
LocalData ReadLocalHeader(const MultiPartFile& archive, const CentralEntry& entry);

}  // namespace engine
