/*
 * Decodes raw deflate with ISA-L in two ways. InflateDecoder streams it: each chunk that
 * DecoderInput refills is handed to the inflate state, and Read returns as soon as any output
 * appears. WholeInflater inflates a complete in-memory stream in one stateless call and reports
 * its CRC-32 along with how the output compared to the buffer.
 */
#include "engine/decode/inflate_decoder.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>

#include "engine/decode/decoder_input.h"

namespace engine {

namespace {

class InflateDecoder : public Decoder {
 public:
  InflateDecoder(ByteSource& in, DecoderMemory* memory) : input_(in, memory), state_(new inflate_state) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_DEFLATE;  // raw deflate; the extractor checks the CRC
  }

  std::size_t Read(std::uint8_t* out, std::size_t max) override {
    inflate_state& state = *state_;
    while (!finished_ && max > 0) {
      // New input is fetched only once the state has taken all of the last chunk; the chunk is
      // marked consumed at once because the state reads its bytes in place.
      if (state.avail_in == 0 && input_.Refill()) {
        state.next_in = const_cast<std::uint8_t*>(input_.data());
        state.avail_in = static_cast<std::uint32_t>(input_.size());
        input_.Consume(input_.size());
      }
      // avail_out is 32-bit, so a larger request is capped here and the caller gets the rest on
      // later calls.
      const std::uint32_t room = static_cast<std::uint32_t>(std::min<std::size_t>(max, UINT32_MAX));
      state.next_out = out;
      state.avail_out = room;
      const std::uint32_t input_before = state.avail_in;
      if (isal_inflate(&state) < 0) throw DecodeError("its compressed data is invalid");
      const std::size_t produced = room - state.avail_out;
      if (state.block_state == ISAL_BLOCK_FINISH) finished_ = true;
      if (produced > 0) return produced;
      // Without this check the loop would spin forever when no output was produced and no input
      // was taken. If the input has run out, the stream is truncated; otherwise the data is
      // rejected.
      if (state.avail_in == input_before && !finished_) {
        throw DecodeError(input_.exhausted() ? "its compressed data is cut short" : "its compressed data is invalid");
      }
    }
    return 0;
  }

 private:
  DecoderInput input_;
  std::unique_ptr<inflate_state> state_;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeInflateDecoder(ByteSource& in, const DecodeParams& params) {
  return std::make_unique<InflateDecoder>(in, params.memory);
}

WholeInflater::WholeInflater() : state_(new inflate_state) {}

WholeInflater::~WholeInflater() = default;

WholeInflater::Result WholeInflater::Inflate(const std::uint8_t* packed, std::size_t packed_size, std::uint8_t* out,
                                             std::size_t plain_size, std::uint32_t& crc) {
  inflate_state& state = *state_;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, with the CRC of what comes out
  state.next_in = const_cast<std::uint8_t*>(packed);
  state.avail_in = static_cast<std::uint32_t>(packed_size);
  state.next_out = out;
  state.avail_out = static_cast<std::uint32_t>(plain_size);
  const int result = isal_inflate_stateless(&state);
  crc = state.crc;
  // Overflow means the buffer filled before the stream ended, so the entry holds more than it
  // declares.
  if (result == ISAL_OUT_OVERFLOW) return Result::kMore;
  if (result != ISAL_DECOMP_OK) return Result::kInvalid;
  // Bytes left in the buffer after a clean end mean the stream was shorter than the declared size.
  return state.avail_out == 0 ? Result::kExact : Result::kLess;
}

}  // namespace engine
