#include "engine/ppmd.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/ppmd_model.h"

namespace engine {

namespace {

using ppmd::Context;
using ppmd::See;
using ppmd::State;

constexpr char kDamaged[] = "the PPMd data is damaged";

[[noreturn]] void Damaged() { throw DecodeError(kDamaged); }

// PPMd variant I's range decoder: 32 bits, carry-less. It takes in a byte
// whenever the top bytes of low and low + range agree, or range has fallen
// below 2^15 (then range is cut to what is left below the next 2^15 step).
class RangeDecoder {
 public:
  explicit RangeDecoder(ByteSource& in) : in_(in), buffer_(64 * 1024) {}

  void Init() {
    for (int i = 0; i < 4; ++i) code_ = code_ << 8 | NextByte();
    if (code_ == 0xFFFFFFFF) Damaged();
  }

  // The count that the next symbol's interval holds, out of `total`.
  std::uint32_t Threshold(std::uint32_t total) {
    if (total - 1 >= range_) Damaged();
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
  // The decoder looks 4 bytes ahead; a stream cut shorter than that is damaged.
  static constexpr unsigned kMaxPastEnd = 4;

  std::uint8_t NextByte() {
    if (pos_ != end_) return *pos_++;
    return Refill();
  }

  std::uint8_t Refill() {
    std::size_t got = in_.Read(buffer_.data(), buffer_.size());
    if (got == 0) {
      if (++past_end_ > kMaxPastEnd) throw DecodeError("the PPMd data ends early");
      return 0;
    }
    pos_ = buffer_.data();
    end_ = pos_ + got;
    return *pos_++;
  }

  ByteSource& in_;
  std::vector<std::uint8_t> buffer_;
  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  unsigned past_end_ = 0;
  std::uint32_t range_ = 0xFFFFFFFF;
  std::uint32_t code_ = 0;
  std::uint32_t low_ = 0;
};

class PpmdDecoder final : public Decoder {
 public:
  PpmdDecoder(ByteSource& in, std::uint64_t plain_size, std::uint32_t memory, unsigned order, ppmd::Restore restore)
      : rc_(in), model_(memory, order, restore), left_(plain_size) {
    rc_.Init();
  }

  std::size_t Read(std::uint8_t* out, std::size_t max) override {
    if (broken_) Damaged();
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(max, left_));
    try {
      for (std::size_t i = 0; i < n; ++i) out[i] = DecodeSymbol();
    } catch (...) {
      broken_ = true;
      throw;
    }
    left_ -= n;
    return n;
  }

 private:
  std::uint8_t DecodeSymbol();

  RangeDecoder rc_;
  ppmd::Model model_;
  std::uint64_t left_;
  bool broken_ = false;
  std::uint8_t char_mask_[256];  // 0xFF: still possible; 0: ruled out by a higher order
};

std::uint8_t PpmdDecoder::DecodeSymbol() {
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
    if (count >= mc->summ_freq) Damaged();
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
      if (mc->suffix == 0) throw DecodeError("the PPMd data ends before the entry's size");
      mc = m.Suffix(mc);
    } while (mc->num_stats == num_masked);
    if (mc->num_stats < num_masked) Damaged();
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
    if (count >= freq_sum) Damaged();
    rc_.Decode(hi, freq_sum - hi);
    see->summ = static_cast<std::uint16_t>(see->summ + freq_sum);
    for (s = stats; s != end; ++s) char_mask_[s->symbol] = 0;
  }
}

// An entry of no bytes: nothing to decode, whatever follows.
class EmptyDecoder final : public Decoder {
 public:
  std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
};

}  // namespace

std::unique_ptr<Decoder> MakePpmdDecoder(ByteSource& in, const DecodeParams& params) {
  if (params.plain_size == 0) return std::make_unique<EmptyDecoder>();

  std::uint8_t header[2];
  std::size_t got = 0;
  while (got < sizeof header) {
    std::size_t n = in.Read(header + got, sizeof header - got);
    if (n == 0) throw DecodeError("the PPMd data ends early");
    got += n;
  }
  unsigned value = header[0] | header[1] << 8;
  unsigned order = (value & 0x0F) + 1;
  std::uint32_t memory_mb = ((value >> 4) & 0xFF) + 1;
  unsigned restore = value >> 12;
  if (order < ppmd::kMinOrder) throw DecodeError("the PPMd header asks for order " + std::to_string(order));
  if (restore > 1) throw DecodeError("the PPMd header asks for restoration method " + std::to_string(restore));
  std::uint64_t memory = std::uint64_t{memory_mb} << 20;
  if (memory > params.max_memory) {
    throw DecodeMemoryLimit("needs " + std::to_string(memory_mb) + " MB for its PPMd model, more than the " +
                            std::to_string(params.max_memory >> 20) + " MB allowed");
  }
  try {
    return std::make_unique<PpmdDecoder>(in, params.plain_size, static_cast<std::uint32_t>(memory), order,
                                         static_cast<ppmd::Restore>(restore));
  } catch (const std::bad_alloc&) {
    throw DecodeMemoryLimit("needs " + std::to_string(memory_mb) + " MB for its PPMd model, which cannot be had");
  }
}

}  // namespace engine
