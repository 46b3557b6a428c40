#include "engine/decode/ppmd.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "engine/decode/decoder_input.h"
#include "engine/decode/ppmd_model.h"

namespace engine {

namespace {

using ppmd::Context;
using ppmd::See;
using ppmd::State;

[[noreturn]] void Invalid() { throw DecodeError("its compressed data is invalid"); }

// PPMd variant I's range decoder: 32 bits, carry-less. It takes in a byte
// whenever the top bytes of low and low + range agree, or range has fallen
// below 2^15 (then range is cut to what is left below the next 2^15 step).
// The encoder's last four bytes are the decoder's look-ahead, so a sound
// stream is never read past its end.
class RangeDecoder {
 public:
  explicit RangeDecoder(DecoderInput& in) : in_(in) {}

  void Init() {
    for (int i = 0; i < 4; ++i) code_ = code_ << 8 | NextByte();
    if (code_ == 0xFFFFFFFF) Invalid();
  }

  // The count that the next symbol's interval holds, out of `total`.
  std::uint32_t Threshold(std::uint32_t total) {
    if (total - 1 >= range_) Invalid();
    range_ /= total;
    return code_ / range_;
  }
  // The same out of 1 << 14, for a binary context.
  std::uint32_t BinThreshold() {
    range_ >>= ppmd::kBinTotalBits;
    return code_ / range_;
  }

  void Decode(std::uint32_t start, std::uint32_t size) {
    start *= range_;
    low_ += start;
    code_ -= start;
    range_ *= size;
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0 - low_) & (kBottom - 1);
      }
      code_ = code_ << 8 | NextByte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

 private:
  static constexpr std::uint32_t kTop = 1u << 24;
  static constexpr std::uint32_t kBottom = 1u << 15;

  std::uint8_t NextByte() {
    if (pos_ != end_) return *pos_++;
    return Refill();
  }

  // The bytes stay where they are until the next refill.
  std::uint8_t Refill() {
    if (!in_.Refill()) throw DecodeError("its compressed data is cut short");
    pos_ = in_.data();
    end_ = pos_ + in_.size();
    in_.Consume(in_.size());
    return *pos_++;
  }

  DecoderInput& in_;
  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint32_t range_ = 0xFFFFFFFF;
  std::uint32_t code_ = 0;
  std::uint32_t low_ = 0;
};

class PpmdDecoder final : public Decoder {
 public:
  PpmdDecoder(ByteSource& in, const DecodeParams& params) : input_(in, params.memory), rc_(input_), model_(params.memory), left_(params.plain_size) {
    std::uint8_t header[2];
    for (std::size_t got = 0; got < sizeof header; ++got) {
      if (!input_.Refill()) {
        // An entry of no bytes may come without a stream at all.
        if (got == 0 && params.plain_size == 0) {
          phase_ = kEnded;
          return;
        }
        throw DecodeError("its compressed data is cut short");
      }
      header[got] = *input_.data();
      input_.Consume(1);
    }
    const unsigned value = header[0] | header[1] << 8;
    const unsigned order = (value & 0x0F) + 1;
    const std::uint32_t memory_mb = ((value >> 4) & 0xFF) + 1;
    const unsigned restore = value >> 12;
    if (order < ppmd::kMinOrder) throw DecodeError("its PPMd header asks for order " + std::to_string(order));
    // 2 (freeze the model) exists in the format but not in ZIP.
    if (restore > 1) throw DecodeError("its PPMd header asks for restoration method " + std::to_string(restore));
    const std::uint64_t memory = std::uint64_t{memory_mb} << 20;
    if (memory > params.max_memory) {
      throw DecodeMemoryLimit("it needs " + std::to_string(memory_mb) + " MB for its PPMd model, more than the " +
                              std::to_string(params.max_memory >> 20) + " MB allowed");
    }
    try {
      model_.Start(static_cast<std::uint32_t>(memory), order, static_cast<ppmd::Restore>(restore));
    } catch (const std::bad_alloc&) {
      throw DecodeMemoryLimit("there is not enough memory to decompress it");
    }
    rc_.Init();
  }

  std::size_t Read(std::uint8_t* out, std::size_t max) override {
    if (phase_ == kFailed) Invalid();
    if (phase_ == kEnded || max == 0) return 0;
    std::size_t n = 0;
    try {
      if (left_ == 0) {
        // Past the declared size: the end mark, or a byte that says the
        // stream holds more.
        const int symbol = DecodeSymbol();
        phase_ = kEnded;
        if (symbol == kEndMark) return 0;
        out[0] = static_cast<std::uint8_t>(symbol);
        return 1;
      }
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(max, left_));
      for (; n < want; ++n) {
        const int symbol = DecodeSymbol();
        if (symbol == kEndMark) {
          phase_ = kEnded;
          break;
        }
        out[n] = static_cast<std::uint8_t>(symbol);
      }
    } catch (...) {
      phase_ = kFailed;
      throw;
    }
    left_ -= n;
    return n;
  }

 private:
  static constexpr int kEndMark = -1;  // an escape from the order-0 context
  enum Phase { kDecoding, kEnded, kFailed };

  // The next byte, or kEndMark.
  int DecodeSymbol();

  DecoderInput input_;
  RangeDecoder rc_;
  ppmd::Model model_;
  std::uint64_t left_;
  Phase phase_ = kDecoding;
  std::uint8_t char_mask_[256];  // 0xFF: still possible; 0: ruled out by a higher order
};

int PpmdDecoder::DecodeSymbol() {
  ppmd::Model& m = model_;
  Context* mc = m.min_context;
  if (mc->num_stats != 0) {
    State* s = m.Stats(mc);
    std::uint32_t count = rc_.Threshold(mc->summ_freq);
    std::uint32_t hi = s->freq;
    if (count < hi) {
      m.Prefetch(s);
      rc_.Decode(0, s->freq);
      m.found_state = s;
      std::uint8_t symbol = s->symbol;
      m.Update1_0();
      return symbol;
    }
    m.prev_success = 0;
    unsigned i = mc->num_stats;
    do {
      if ((hi += (++s)->freq) > count) {
        m.Prefetch(s);
        rc_.Decode(hi - s->freq, s->freq);
        m.found_state = s;
        std::uint8_t symbol = s->symbol;
        m.Update1();
        return symbol;
      }
    } while (--i);
    if (count >= mc->summ_freq) Invalid();
    rc_.Decode(hi, mc->summ_freq - hi);
    std::memset(char_mask_, 0xFF, sizeof char_mask_);
    char_mask_[s->symbol] = 0;
    i = mc->num_stats;
    do {
      char_mask_[(--s)->symbol] = 0;
    } while (--i);
  } else {
    std::uint16_t* prob = m.BinSumm();
    if (rc_.BinThreshold() < *prob) {
      m.Prefetch(ppmd::OneState(mc));
      rc_.Decode(0, *prob);
      *prob = static_cast<std::uint16_t>(*prob + (1 << 7) - ((*prob + (1 << 5)) >> 7));
      State* s = ppmd::OneState(mc);
      m.found_state = s;
      std::uint8_t symbol = s->symbol;
      m.UpdateBin();
      return symbol;
    }
    rc_.Decode(*prob, (1u << ppmd::kBinTotalBits) - *prob);
    *prob = static_cast<std::uint16_t>(*prob - ((*prob + (1 << 5)) >> 7));
    static constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
    m.init_esc = kExpEscape[*prob >> 10];
    std::memset(char_mask_, 0xFF, sizeof char_mask_);
    char_mask_[ppmd::OneState(mc)->symbol] = 0;
    m.prev_success = 0;
  }

  // Escapes: lower orders, without the symbols already ruled out. Summing
  // over every state (the masked ones add nothing) keeps the loop free of
  // data-dependent exits.
  for (;;) {
    unsigned num_masked = mc->num_stats;
    do {
      m.order_fall++;
      if (mc->suffix == 0) return kEndMark;
      mc = m.Suffix(mc);
    } while (mc->num_stats == num_masked);
    if (mc->num_stats < num_masked) Invalid();
    m.min_context = mc;

    State* const stats = m.Stats(mc);
    State* const end = stats + mc->num_stats + 1;
    std::uint32_t hi = 0, hi2 = 0;
    State* s = stats;
    for (; end - s >= 4; s += 4) {
      hi += (s[0].freq & char_mask_[s[0].symbol]) + (s[1].freq & char_mask_[s[1].symbol]);
      hi2 += (s[2].freq & char_mask_[s[2].symbol]) + (s[3].freq & char_mask_[s[3].symbol]);
    }
    for (; s != end; ++s) hi += s->freq & char_mask_[s->symbol];
    hi += hi2;

    std::uint32_t freq_sum;
    See* see = m.MakeEscFreq(num_masked, &freq_sum);
    freq_sum += hi;
    std::uint32_t count = rc_.Threshold(freq_sum);
    if (count < hi) {
      s = stats;
      std::uint32_t low = 0;
      for (;; ++s) {
        std::uint32_t freq = s->freq & char_mask_[s->symbol];
        if (low + freq > count) break;
        low += freq;
      }
      m.Prefetch(s);
      rc_.Decode(low, s->freq);
      see->Update();
      m.found_state = s;
      std::uint8_t symbol = s->symbol;
      m.Update2();
      return symbol;
    }
    if (count >= freq_sum) Invalid();
    rc_.Decode(hi, freq_sum - hi);
    see->summ = static_cast<std::uint16_t>(see->summ + freq_sum);
    for (s = stats; s != end; ++s) char_mask_[s->symbol] = 0;
  }
}

}  // namespace

std::unique_ptr<Decoder> MakePpmdDecoder(ByteSource& in, const DecodeParams& params) {
  return std::make_unique<PpmdDecoder>(in, params);
}

}  // namespace engine
