#include "engine/extract/data_check.h"

#include <libdeflate.h>

#include <memory>
#include <vector>

#include "common/failure.h"
#include "engine/decode/entry_source.h"
#include "engine/decode/method_decoders.h"

namespace engine {

DataCheck CheckEntryData(const MultiPartFile& archive, std::uint64_t data_start, const CentralEntry& entry) {
  if ((entry.flags & 0x0001) != 0 || !CanDecode(entry.method)) return DataCheck::kUnknown;
  try {
    ArchiveSpanSource source(archive, data_start, entry.packed_size, std::string(entry.name));
    DecodeParams params;
    params.flags = entry.flags;
    params.plain_size = entry.plain_size;
    std::unique_ptr<Decoder> decoder = MakeDecoder(entry.method, source, params);
    if (!decoder) return DataCheck::kUnknown;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 18);
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    // One byte past the declared size shows whether the stream ends there.
    while (produced <= entry.plain_size) {
      const std::size_t got = decoder->Read(buffer.data(), buffer.size());
      if (got == 0) break;
      produced += got;
      if (produced > entry.plain_size) return DataCheck::kWrong;
      crc = libdeflate_crc32(crc, buffer.data(), got);
    }
    return produced == entry.plain_size && crc == entry.crc ? DataCheck::kSound : DataCheck::kWrong;
  } catch (const DecodeError&) {
    return DataCheck::kWrong;
  } catch (const common::Failure&) {
    return DataCheck::kWrong;
  }
}

}  // namespace engine
