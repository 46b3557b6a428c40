#pragma once
// Method 8, deflate, through ISA-L's inflater. Used for encrypted deflated
// entries; plain ones take the extractor's own faster paths.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/decode/decoder.h"

struct inflate_state;

namespace engine {

std::unique_ptr<Decoder> MakeInflateDecoder(ByteSource& in, const DecodeParams& params);

// Whole deflate streams inflated in one call into a buffer of the size their
// entry declares, with their CRC-32 as they go: the extractor's small entries.
// One state, kept from one entry to the next.
class WholeInflater {
 public:
  enum class Result { kExact, kMore, kLess, kInvalid };

  WholeInflater();
  ~WholeInflater();
  WholeInflater(const WholeInflater&) = delete;
  WholeInflater& operator=(const WholeInflater&) = delete;

  // All of `packed` into `out`, which holds `plain_size` bytes: kMore when
  // the stream holds more than that, kLess when it ends short of it. `crc`
  // gets the CRC-32 of what came out.
  Result Inflate(const std::uint8_t* packed, std::size_t packed_size, std::uint8_t* out, std::size_t plain_size,
                 std::uint32_t& crc);

 private:
  std::unique_ptr<inflate_state> state_;
};

}  // namespace engine
