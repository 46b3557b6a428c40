#pragma once
// The context model of PPMd variant I, revision 1: the contexts, their symbol
// statistics, secondary escape estimation (SEE) and the sub-allocator that
// keeps all of it in one block of memory, restarted or cut back when the
// block is full. The symbol decoding itself lives in ppmd.cpp; this holds
// what it reads and the updates it calls after each symbol.
//
// Everything in the block is addressed by 32-bit offsets from its start and
// laid out byte for byte as the format's memory accounting counts it (units
// of 12 bytes): when the block fills up decides what the model does next.
// A stream only picks symbols, so it cannot lead the model anywhere unsound;
// still, every search that relies on the model's invariants is bounded and
// throws DecodeError should one ever fail.

#include <cstddef>
#include <cstdint>

#include "engine/decode/decoder_memory.h"

namespace engine::ppmd {

inline constexpr unsigned kMinOrder = 2;
inline constexpr unsigned kMaxOrder = 16;
inline constexpr unsigned kMaxFreq = 124;
inline constexpr unsigned kUnitSize = 12;
inline constexpr unsigned kNumIndexes = 38;  // block sizes of 1..128 units
inline constexpr unsigned kPeriodBits = 7;
inline constexpr unsigned kBinTotalBits = 14;  // binary contexts code against 1 << 14

// What the model does when its memory is full.
enum class Restore : unsigned { kRestart = 0, kCutOff = 1 };

// The memory block holds these byte for byte; may_alias because the same
// units are contexts, statistics or free-list nodes over their lifetime.
struct [[gnu::may_alias]] State {
  std::uint8_t symbol;
  std::uint8_t freq;
  std::uint16_t successor_low;  // a context, or a position in the text area
  std::uint16_t successor_high;
};

struct [[gnu::may_alias]] Context {
  std::uint8_t num_stats;  // symbols - 1; with one symbol, its State sits at offset 2
  std::uint8_t flags;      // 0x04 rescaled, 0x08 holds a symbol >= 0x40, 0x10 follows one
  std::uint16_t summ_freq;
  std::uint32_t stats;
  std::uint32_t suffix;
};
static_assert(sizeof(State) == 6 && sizeof(Context) == kUnitSize);

struct See {
  std::uint16_t summ;
  std::uint8_t shift;
  std::uint8_t count;

  // After a symbol was found in the context this estimate served.
  void Update() {
    if (shift < kPeriodBits && --count == 0) {
      summ = static_cast<std::uint16_t>(summ << 1);
      count = static_cast<std::uint8_t>(3 << shift++);
    }
  }
};

inline std::uint32_t Successor(const State* s) { return s->successor_low | std::uint32_t{s->successor_high} << 16; }
inline void SetSuccessor(State* s, std::uint32_t v) {
  s->successor_low = static_cast<std::uint16_t>(v);
  s->successor_high = static_cast<std::uint16_t>(v >> 16);
}
inline State* OneState(Context* c) { return reinterpret_cast<State*>(reinterpret_cast<std::uint8_t*>(c) + 2); }

class Model {
 public:
  // `memory` (may be null) outlives the model.
  explicit Model(DecoderMemory* memory);
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Takes `size` bytes, once, and starts the model; throws std::bad_alloc.
  void Start(std::uint32_t size, unsigned max_order, Restore restore);

  Context* Ctx(std::uint32_t ref) const { return reinterpret_cast<Context*>(base_ + ref); }
  State* Stats(const Context* c) const { return reinterpret_cast<State*>(base_ + c->stats); }
  Context* Suffix(const Context* c) const { return Ctx(c->suffix); }

  // Starts loading what follows `s` while the range decoder catches up:
  // the next context is most often a cache miss.
  void Prefetch(const State* s) const { __builtin_prefetch(base_ + Successor(s)); }

  // The probability of the one symbol of the current (binary) context.
  std::uint16_t* BinSumm() {
    const Context* mc = min_context;
    unsigned row = ns_to_index_[(OneState(min_context)->freq - 1u) & 0xFF];
    unsigned column = ns_to_bs_index_[Suffix(mc)->num_stats] + prev_success + mc->flags +
                      ((static_cast<std::int32_t>(run_length) >> 26) & 0x20);
    return &bin_summ_[row][column & 63];
  }

  // The escape estimate of the current context after `num_masked` + 1
  // symbols of it were masked by higher orders.
  See* MakeEscFreq(unsigned num_masked, std::uint32_t* esc_freq) {
    const Context* mc = min_context;
    unsigned ns = mc->num_stats;
    if (ns == 0xFF) {
      *esc_freq = 1;
      return &dummy_see_;
    }
    unsigned column = (mc->summ_freq > 11 * (ns + 1)) + 2 * (2 * ns < Suffix(mc)->num_stats + num_masked) + mc->flags;
    See* see = &see_[ns_to_index_[ns + 2] - 3][column & 31];
    unsigned r = see->summ >> see->shift;
    see->summ = static_cast<std::uint16_t>(see->summ - r);
    *esc_freq = r + (r == 0);
    return see;
  }

  // After found_state was decoded as the first symbol of a context of several.
  void Update1_0() {
    prev_success = 2u * found_state->freq >= min_context->summ_freq;
    run_length += prev_success;
    min_context->summ_freq = static_cast<std::uint16_t>(min_context->summ_freq + 4);
    if ((found_state->freq = static_cast<std::uint8_t>(found_state->freq + 4)) > kMaxFreq) Rescale();
    NextContext();
  }
  // After found_state was decoded as a later symbol of a context of several.
  void Update1() {
    State* s = found_state;
    s->freq = static_cast<std::uint8_t>(s->freq + 4);
    min_context->summ_freq = static_cast<std::uint16_t>(min_context->summ_freq + 4);
    if (s[0].freq > s[-1].freq) {
      State tmp = s[0];
      s[0] = s[-1];
      s[-1] = tmp;
      found_state = --s;
      if (s->freq > kMaxFreq) Rescale();
    }
    NextContext();
  }
  // After the symbol of a binary context was decoded.
  void UpdateBin() {
    found_state->freq = static_cast<std::uint8_t>(found_state->freq + (found_state->freq < 196));
    prev_success = 1;
    run_length++;
    NextContext();
  }
  // After a symbol was decoded in a lower order, past escapes.
  void Update2() {
    min_context->summ_freq = static_cast<std::uint16_t>(min_context->summ_freq + 4);
    if ((found_state->freq = static_cast<std::uint8_t>(found_state->freq + 4)) > kMaxFreq) Rescale();
    run_length = init_rl_;
    UpdateModel();
    min_context = max_context;
  }

  // What the symbol decoder reads and moves.
  Context* min_context = nullptr;
  Context* max_context = nullptr;
  State* found_state = nullptr;
  std::uint32_t order_fall = 0;
  std::uint32_t init_esc = 0;
  std::uint32_t prev_success = 0;
  // Signed in the format (its sign picks a BinSumm column); kept unsigned
  // so that an entry of gigabytes of one byte wraps instead of overflowing.
  std::uint32_t run_length = 0;

 private:
  void NextContext() {
    Context* c = Ctx(Successor(found_state));
    if (order_fall == 0 && reinterpret_cast<std::uint8_t*>(c) >= units_start_) {
      min_context = max_context = c;
    } else {
      UpdateModel();
      min_context = max_context;
    }
  }

  std::uint8_t* Ptr(std::uint32_t ref) const { return base_ + ref; }
  std::uint32_t Ref(const void* p) const { return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - base_); }
  unsigned U2I(unsigned nu) const { return units_to_index_[nu - 1]; }
  unsigned I2U(unsigned index) const { return index_to_units_[index]; }

  // Sub-allocator.
  void InsertNode(void* p, unsigned index);
  void* RemoveNode(unsigned index);
  void SplitBlock(void* p, unsigned old_index, unsigned new_index);
  void GlueFreeBlocks();
  void* AllocUnitsRare(unsigned index);
  void* AllocUnits(unsigned index);
  void* ShrinkUnits(void* old_ptr, unsigned old_nu, unsigned new_nu);
  void FreeUnits(void* p, unsigned nu);
  void SpecialFreeUnit(void* p);
  void* MoveUnitsUp(void* old_ptr, unsigned nu);
  void ExpandTextArea();
  std::uint32_t UsedMemory() const;

  // Model.
  void RestartModel();
  void RestoreModel(Context* c1);
  std::uint32_t CutOff(Context* ctx, unsigned order);
  void Refresh(Context* ctx, unsigned old_nu, unsigned scale);
  void Rescale();
  void UpdateModel();
  Context* CreateSuccessors(bool skip, State* s1, Context* c);
  Context* ReduceOrder(State* s1, Context* c);
  State* FindState(const Context* c, std::uint8_t symbol) const;

  DecoderMemory* memory_;
  std::uint8_t* base_ = nullptr;  // from memory_
  std::uint32_t size_ = 0;
  std::uint32_t align_offset_ = 0;
  std::uint32_t end_ref_ = 0;  // one past the block
  unsigned max_order_ = 0;
  Restore restore_ = Restore::kRestart;

  std::uint8_t* text_ = nullptr;
  std::uint8_t* units_start_ = nullptr;
  std::uint8_t* lo_unit_ = nullptr;
  std::uint8_t* hi_unit_ = nullptr;
  std::uint32_t glue_count_ = 0;
  std::uint32_t init_rl_ = 0;

  std::uint32_t free_list_[kNumIndexes] = {};
  std::uint32_t stamps_[kNumIndexes] = {};  // free blocks of each size
  std::uint8_t index_to_units_[kNumIndexes];
  std::uint8_t units_to_index_[128];
  std::uint8_t ns_to_bs_index_[256];
  std::uint8_t ns_to_index_[260];
  See dummy_see_;
  See see_[24][32];
  std::uint16_t bin_summ_[27][64];  // rows 25 and 26 only guard a frequency that cannot occur
};

}  // namespace engine::ppmd
