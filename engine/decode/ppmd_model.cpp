/*
 * Builds and updates the context model the symbol decoder reads: a tree of contexts whose
 * statistics, successor links and recent text all live in one block addressed by offsets from
 * base_. Start lays out the block, with text growing up from the start and units taken from both
 * ends of the rest, and RestartModel seeds an order-0 context of all 256 symbols plus the binary
 * and SEE tables. After each symbol the header's inline updates call Rescale and UpdateModel, and
 * UpdateModel adds the symbol to higher contexts through CreateSuccessors and ReduceOrder. When
 * units or text space run out, RestoreModel takes over and either restarts or prunes through
 * CutOff and Refresh.
 */
#include "engine/decode/ppmd_model.h"

#include <cstring>
#include <new>

#include "engine/decode/decoder.h"
#include "engine/decode/decoder_memory.h"

namespace engine::ppmd {

namespace {

// RestartModel divides each of these by a row's count to seed the eight column groups of
// bin_summ_.
constexpr std::uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

// Each failed invariant check ends here, so a bad stream surfaces as DecodeError.
[[noreturn]] void Broken() { throw DecodeError("its compressed data is invalid"); }

void SwapStates(State* a, State* b) {
  State tmp = *a;
  *a = *b;
  *b = tmp;
}

// Gives `flag` for symbols 0x40 and up and 0 otherwise; the 0x08 and 0x10 context flags are built
// from it.
unsigned HighBit(std::uint8_t symbol, unsigned flag) { return symbol >= 0x40 ? flag : 0; }

}  // namespace

Model::Model(DecoderMemory* memory) : memory_(memory) {
  // Size classes grow by 1 unit for four indexes, then by 2, by 3, and by 4 from index 12 on. So
  // index_to_units_ runs 1..4, 6..12, 15..24, 28..128, and units_to_index_ maps a count to the
  // smallest class that holds it: 5 units gives index 4, which is 6 units.
  for (unsigned i = 0, k = 0; i < kNumIndexes; ++i) {
    unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
    do {
      units_to_index_[k++] = static_cast<std::uint8_t>(i);
    } while (--step);
    index_to_units_[i] = static_cast<std::uint8_t>(k);
  }
  // The bin_summ_ column offset by the suffix's num_stats is 0, 2, 4 for 2..10 and 6 from 11 up;
  // the shift leaves bit 0 for prev_success.
  ns_to_bs_index_[0] = 0 << 1;
  ns_to_bs_index_[1] = 1 << 1;
  std::memset(ns_to_bs_index_ + 2, 2 << 1, 9);
  std::memset(ns_to_bs_index_ + 11, 3 << 1, 256 - 11);
  unsigned i = 0;
  for (; i < 5; ++i) ns_to_index_[i] = static_cast<std::uint8_t>(i);
  // From 5 on, each row covers one more count than the last: 5 is row 5, 6..7 row 6, 8..10 row 7,
  // 11..14 row 8, and so on up to index 259.
  for (unsigned m = i, k = 1; i < 260; ++i) {
    ns_to_index_[i] = static_cast<std::uint8_t>(m);
    if (--k == 0) k = ++m - 4;
  }
}

// Gives base_ back through the same DecoderMemory that Start took it from.
Model::~Model() { FreeDecoderMemory(memory_, base_); }

void Model::Start(std::uint32_t size, unsigned max_order, Restore restore) {
  size_ = size;
  // The offset is 1..4, so align_offset_ + size_ is a multiple of 4 (size 10 gives offset 2, end
  // 12). Text never sits at offset 0, which leaves 0 free to mean "no successor".
  align_offset_ = 4 - (size & 3);
  max_order_ = max_order;
  restore_ = restore;
  end_ref_ = align_offset_ + size_;
  // A block kept from an earlier entry holds its bytes still: the model
  // never reads what it has not written but for the unit at offset 0, where
  // a missing suffix points.
  base_ = static_cast<std::uint8_t*>(AllocateDecoderMemory(memory_, end_ref_ + kUnitSize));
  if (!base_) throw std::bad_alloc();
  std::memset(base_, 0, kUnitSize);
  RestartModel();
  // With shift equal to kPeriodBits, See::Update never changes this entry; MakeEscFreq hands it
  // out with a fixed escape of 1 for the 256-symbol context.
  dummy_see_ = {0, kPeriodBits, 64};
}

// ---- Model ---------------------------------------------------------------

void Model::RestartModel() {
  std::memset(free_list_, 0, sizeof free_list_);
  std::memset(stamps_, 0, sizeof stamps_);
  text_ = base_ + align_offset_;
  hi_unit_ = text_ + size_;
  // Units get the top seven eighths, rounded down to whole units, and text gets the rest. For size
  // 1200000 that is 1200000/8/12*7*12 = 1050000 bytes of units and 150000 of text.
  lo_unit_ = units_start_ = hi_unit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
  glue_count_ = 0;

  order_fall = max_order_;
  // Negative as a signed value (max order 6 gives -7), so BinSumm's sign test adds column 0x20
  // until enough binary hits bring it to zero.
  run_length = init_rl_ = 0u - (max_order_ < 12 ? max_order_ : 12) - 1;
  prev_success = 0;

  // The root takes the top unit and its 256 six-byte states fill 128 units from the low end.
  // summ_freq 257 is 256 counts of 1 plus an escape weight of 1.
  hi_unit_ -= kUnitSize;
  Context* root = reinterpret_cast<Context*>(hi_unit_);
  min_context = max_context = root;
  root->suffix = 0;
  root->num_stats = 255;
  root->flags = 0;
  root->summ_freq = 256 + 1;
  State* s = reinterpret_cast<State*>(lo_unit_);
  found_state = s;
  lo_unit_ += 256 / 2 * kUnitSize;
  root->stats = Ref(s);
  for (unsigned i = 0; i < 256; ++i) {
    s[i].symbol = static_cast<std::uint8_t>(i);
    s[i].freq = 1;
    SetSuccessor(&s[i], 0);
  }

  // Each row of both tables starts from the largest count that maps to it.
  for (unsigned i = 0, row = 0; row < 27; ++row) {
    while (ns_to_index_[i] == row) ++i;
    for (unsigned k = 0; k < 8; ++k) {
      // A larger count divides the escape value down, so rows of frequent symbols start nearer 1
      // << 14; each value fills columns k, k+8, ..., k+56.
      auto value = static_cast<std::uint16_t>((1u << kBinTotalBits) - kInitBinEsc[k] / (i + 1));
      for (unsigned m = 0; m < 64; m += 8) bin_summ_[row][k + m] = value;
    }
  }
  for (unsigned i = 0, row = 0; row < 24; ++row) {
    while (ns_to_index_[i + 3] == row + 3) ++i;
    for (See& see : see_[row]) {
      see.shift = kPeriodBits - 4;
      // The estimate summ >> shift starts at 2 * i + 5. Row 0 (ns_to_index_ value 3, two symbols)
      // ends its scan with i = 1, so it starts at 7.
      see.summ = static_cast<std::uint16_t>((2 * i + 5) << see.shift);
      see.count = 7;
    }
  }
}

// Memory ran out while contexts from max_context down to (not including) c1
// had the new symbol added: take it out again, then restart the model or cut
// it back.
void Model::RestoreModel(Context* c1) {
  // Empties the text area, so successors still pointing into it now name bytes that will be
  // written over.
  text_ = base_ + align_offset_;
  Context* c = max_context;
  for (; c != c1; c = Suffix(c)) {
    // Dropping the appended last state. A context left with one symbol moves it inline, frees its
    // stats unit and scales the count back, e.g. 37 to (37+11)>>3 = 6.
    if (--c->num_stats == 0) {
      State* s = Stats(c);
      c->flags = static_cast<std::uint8_t>((c->flags & 0x10) + HighBit(s->symbol, 0x08));
      *OneState(c) = *s;
      SpecialFreeUnit(s);
      OneState(c)->freq = static_cast<std::uint8_t>((OneState(c)->freq + 11u) >> 3);
    } else {
      // old_nu is the unit count before the decrement: (n + 1 + 2) >> 1.
      Refresh(c, (c->num_stats + 3u) >> 1, 0);
    }
  }
  // Contexts from c1 down to min_context were not extended. Their escape weight still rises by 4,
  // or a binary one halves its count, and Refresh halves a context once summ_freq passes 128 + 4 *
  // num_stats.
  for (; c != min_context; c = Suffix(c)) {
    if (c->num_stats == 0) {
      OneState(c)->freq = static_cast<std::uint8_t>(OneState(c)->freq - (OneState(c)->freq >> 1));
    } else if ((c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + 4)) > 128 + 4 * c->num_stats) {
      Refresh(c, (c->num_stats + 2u) >> 1, 1);
    }
  }

  // With kRestart, or with under half of size_ in use, the model restarts; otherwise it is pruned
  // from the root until at most three quarters is used.
  if (restore_ == Restore::kRestart || UsedMemory() < (size_ >> 1)) {
    RestartModel();
    return;
  }
  while (max_context->suffix) max_context = Suffix(max_context);
  // Each pass frees at least the deepest order left, so a sound model gets
  // below the mark long before this bound.
  unsigned passes = 0;
  do {
    if (++passes > 4 * kMaxOrder) Broken();
    CutOff(max_context, 0);
    ExpandTextArea();
  } while (UsedMemory() > 3 * (size_ >> 2));
  glue_count_ = 0;
  // Matches what RestartModel sets, as max_context is now the root.
  order_fall = max_order_;
}

// Drops from the tree below `ctx` every symbol whose successor is still raw
// text (or gone), and every context left empty; gives back the context's new
// offset, 0 when it went.
std::uint32_t Model::CutOff(Context* ctx, unsigned order) {
  if (ctx->num_stats == 0) {
    State* s = OneState(ctx);
    if (Ptr(Successor(s)) >= units_start_) {
      if (order < max_order_) {
        SetSuccessor(s, CutOff(Ctx(Successor(s)), order + 1));
      } else {
        SetSuccessor(s, 0);
      }
      // A binary context survives when its state still leads to a context or it sits at order 9 or
      // less; otherwise its unit is freed and the caller stores 0.
      if (Successor(s) || order <= 9) return Ref(ctx);
    }
    SpecialFreeUnit(ctx);
    return 0;
  }

  // Needs room for num_stats + 1 states, two per unit: 5 symbols need (4+2)>>1 = 3 units.
  unsigned nu = (ctx->num_stats + 2u) >> 1;
  ctx->stats = Ref(MoveUnitsUp(Stats(ctx), nu));
  int last = ctx->num_stats;
  // Walks from the last state down, swapping each state whose successor is text or 0 into the tail
  // and shrinking `last`. Slots 0..last end up holding only states that lead on; the state swapped
  // forward was already visited.
  for (int k = last; k >= 0; --k) {
    State* s = Stats(ctx) + k;
    if (Ptr(Successor(s)) < units_start_) {
      State* s2 = Stats(ctx) + last--;
      SetSuccessor(s, 0);
      SwapStates(s, s2);
    } else if (order < max_order_) {
      SetSuccessor(s, CutOff(Ctx(Successor(s)), order + 1));
    } else {
      SetSuccessor(s, 0);
    }
  }

  // The root keeps all its states, with their successors cleared.
  if (last != ctx->num_stats && order != 0) {
    ctx->num_stats = static_cast<std::uint8_t>(last);
    State* s = Stats(ctx);
    if (last < 0) {
      FreeUnits(s, nu);
      SpecialFreeUnit(ctx);
      return 0;
    }
    if (last == 0) {
      ctx->flags = static_cast<std::uint8_t>((ctx->flags & 0x10) + HighBit(s->symbol, 0x08));
      *OneState(ctx) = *s;
      FreeUnits(s, nu);
      OneState(ctx)->freq = static_cast<std::uint8_t>((OneState(ctx)->freq + 11u) >> 3);
    } else {
      // Halves only when the weight is large for the count left, e.g. last 3 halves when summ_freq
      // exceeds 48.
      Refresh(ctx, nu, ctx->summ_freq > 16 * last);
    }
  }
  return Ref(ctx);
}

// Shrinks the statistics block to the context's count and halves the
// frequencies when `scale` is 1.
void Model::Refresh(Context* ctx, unsigned old_nu, unsigned scale) {
  unsigned i = ctx->num_stats;
  // A context with a stats block must hold at least two symbols.
  if (i == 0) Broken();
  State* s = static_cast<State*>(ShrinkUnits(Stats(ctx), old_nu, (i + 2) >> 1));
  ctx->stats = Ref(s);
  // 0x10 always survives, 0x04 only when scaling, and 0x08 is rebuilt from the symbols kept.
  unsigned flags = (ctx->flags & (0x10 + 0x04 * scale)) + HighBit(s->symbol, 0x08);
  unsigned esc_freq = ctx->summ_freq - s->freq;
  unsigned sum_freq = s->freq = static_cast<std::uint8_t>((s->freq + scale) >> scale);
  do {
    esc_freq -= (++s)->freq;
    sum_freq += s->freq = static_cast<std::uint8_t>((s->freq + scale) >> scale);
    flags |= HighBit(s->symbol, 0x08);
  } while (--i);
  // For counts 10 and 7 under summ 20 with scale 1, the escape is 3. The new counts are 5 and 4
  // and the new summ is 9 + 2 = 11.
  ctx->summ_freq = static_cast<std::uint16_t>(sum_freq + ((esc_freq + scale) >> scale));
  ctx->flags = static_cast<std::uint8_t>(flags);
}

// Halves the frequencies of the current context, keeps them sorted and drops
// the symbols that fall to zero.
void Model::Rescale() {
  Context* mc = min_context;
  State* stats = Stats(mc);
  State* s = found_state;
  // Moves the found state to the front, shifting the ones before it down one slot.
  if (s != stats) {
    State tmp = *s;
    do {
      s[0] = s[-1];
    } while (--s != stats);
    *s = tmp;
  }
  unsigned esc_freq = mc->summ_freq - s->freq;
  s->freq = static_cast<std::uint8_t>(s->freq + 4);
  // With order_fall at 0, adder is 0 and a count of 1 halves to 0; those symbols are dropped
  // below. Otherwise no count reaches 0.
  unsigned adder = order_fall != 0;
  s->freq = static_cast<std::uint8_t>((s->freq + adder) >> 1);
  unsigned sum_freq = s->freq;

  unsigned i = mc->num_stats;
  do {
    esc_freq -= (++s)->freq;
    s->freq = static_cast<std::uint8_t>((s->freq + adder) >> 1);
    sum_freq += s->freq;
    // Insertion step that keeps the counts in descending order.
    if (s[0].freq > s[-1].freq) {
      State* s1 = s;
      State tmp = *s1;
      do {
        s1[0] = s1[-1];
      } while (--s1 != stats && tmp.freq > s1[-1].freq);
      *s1 = tmp;
    }
  } while (--i);

  if (s->freq == 0) {
    unsigned num_stats = mc->num_stats;
    do {
      i++;
    } while ((--s)->freq == 0);
    esc_freq += i;
    mc->num_stats = static_cast<std::uint8_t>(mc->num_stats - i);
    if (mc->num_stats == 0) {
      State tmp = *stats;
      if (esc_freq == 0) Broken();
      // The lone survivor gets ceil(2 * freq / esc), e.g. 20 with escape 7 gives 6, capped at 41.
      tmp.freq = static_cast<std::uint8_t>((2 * tmp.freq + esc_freq - 1) / esc_freq);
      if (tmp.freq > kMaxFreq / 3) tmp.freq = kMaxFreq / 3;
      // Returns the whole old stats block to its size class's free list.
      InsertNode(stats, U2I((num_stats + 2) >> 1));
      *(found_state = OneState(mc)) = tmp;
      mc->flags = static_cast<std::uint8_t>((mc->flags & 0x10) + HighBit(tmp.symbol, 0x08));
      return;
    }
    unsigned n0 = (num_stats + 2) >> 1;
    unsigned n1 = (mc->num_stats + 2u) >> 1;
    if (n0 != n1) mc->stats = Ref(ShrinkUnits(stats, n0, n1));
    unsigned flags = mc->flags & ~0x08u;
    s = Stats(mc);
    flags |= HighBit(s->symbol, 0x08);
    i = mc->num_stats;
    do {
      flags |= HighBit((++s)->symbol, 0x08);
    } while (--i);
    mc->flags = static_cast<std::uint8_t>(flags);
  }
  // Adds the escape weight halved, rounded up.
  mc->summ_freq = static_cast<std::uint16_t>(sum_freq + esc_freq - (esc_freq >> 1));
  mc->flags |= 0x04;
  found_state = Stats(mc);
}

State* Model::FindState(const Context* c, std::uint8_t symbol) const {
  State* s = Stats(c);
  // Linear search over all num_stats + 1 states; a missing symbol throws.
  for (State* end = s + c->num_stats + 1; s != end; ++s) {
    if (s->symbol == symbol) return s;
  }
  Broken();
}

// Makes the contexts that follow found_state in the orders between `c` and
// the one whose successor is already a context.
Context* Model::CreateSuccessors(bool skip, State* s1, Context* c) {
  std::uint32_t up_branch = Successor(found_state);
  std::uint8_t symbol = found_state->symbol;
  State* ps[kMaxOrder + 1];
  unsigned num_ps = 0;
  // ps collects, deepest first, the states whose successor must become a new context.
  if (!skip) ps[num_ps++] = found_state;

  while (c->suffix) {
    State* s;
    c = Suffix(c);
    if (s1) {
      s = s1;
      s1 = nullptr;
    } else if (c->num_stats != 0) {
      s = FindState(c, symbol);
      // Adds 1 while under kMaxFreq - 9 = 115.
      if (s->freq < kMaxFreq - 9) {
        s->freq++;
        c->summ_freq++;
      }
    } else {
      s = OneState(c);
      s->freq = static_cast<std::uint8_t>(s->freq + ((Suffix(c)->num_stats == 0) & (s->freq < 24)));
    }
    std::uint32_t successor = Successor(s);
    // A successor other than up_branch is the existing deeper context, and the new chain hangs
    // under it.
    if (successor != up_branch) {
      c = Ctx(successor);
      if (num_ps == 0) return c;
      break;
    }
    if (num_ps == kMaxOrder + 1) Broken();
    ps[num_ps++] = s;
  }
  if (num_ps == 0) return c;
  // up_branch must be a text position, since its byte is the symbol that followed.
  if (up_branch >= Ref(units_start_)) Broken();

  State up_state;
  up_state.symbol = *Ptr(up_branch);
  SetSuccessor(&up_state, up_branch + 1);
  // 0x10 when the found symbol is 0x40 or up, 0x08 when the next one is.
  auto flags = static_cast<std::uint8_t>(HighBit(symbol, 0x10) + HighBit(up_state.symbol, 0x08));
  if (c->num_stats == 0) {
    up_state.freq = OneState(c)->freq;
  } else {
    State* s = FindState(c, up_state.symbol);
    std::uint32_t cf = s->freq - 1u;
    std::uint32_t s0 = c->summ_freq - c->num_stats - cf;
    if (2 * cf > s0 && s0 == 0) Broken();
    // If 2cf <= s0 the count is 1 or 2. Otherwise, with cf 10 and s0 4, it is 1 + (10+8-3)/4 = 4.
    up_state.freq = static_cast<std::uint8_t>(1 + (2 * cf <= s0 ? (5 * cf > s0) : (cf + 2 * s0 - 3) / s0));
  }

  do {
    Context* c1;
    // A unit comes from the gap between the unit areas, then free list 0, then AllocUnitsRare; a
    // null return makes the caller restore.
    if (hi_unit_ != lo_unit_) {
      c1 = reinterpret_cast<Context*>(hi_unit_ -= kUnitSize);
    } else if (free_list_[0] != 0) {
      c1 = static_cast<Context*>(RemoveNode(0));
    } else {
      c1 = static_cast<Context*>(AllocUnitsRare(0));
      if (!c1) return nullptr;
    }
    c1->num_stats = 0;
    c1->flags = flags;
    *OneState(c1) = up_state;
    c1->suffix = Ref(c);
    // Pops the shallowest state first, so each new context's suffix is the one made just before.
    SetSuccessor(ps[--num_ps], Ref(c1));
    c = c1;
  } while (num_ps != 0);
  return c;
}

// found_state had no successor: point it and the suffixes' states without
// one at the text, and give the first context below that has one.
Context* Model::ReduceOrder(State* s1, Context* c) {
  State* s = nullptr;
  Context* c1 = c;
  // The current text position; found_state and every suffix state without a successor now point
  // here.
  std::uint32_t up_branch = Ref(text_);
  std::uint8_t symbol = found_state->symbol;
  SetSuccessor(found_state, up_branch);
  order_fall++;

  for (;;) {
    if (s1) {
      c = Suffix(c);
      s = s1;
      s1 = nullptr;
    } else {
      if (!c->suffix) return c;
      c = Suffix(c);
      if (c->num_stats != 0) {
        s = FindState(c, symbol);
        if (s->freq < kMaxFreq - 9) {
          s->freq = static_cast<std::uint8_t>(s->freq + 2);
          c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + 2);
        }
      } else {
        s = OneState(c);
        s->freq = static_cast<std::uint8_t>(s->freq + (s->freq < 32));
      }
    }
    // Stops at the first suffix state that already has a successor.
    if (Successor(s)) break;
    SetSuccessor(s, up_branch);
    order_fall++;
  }

  // A successor at or below up_branch is still raw text, so contexts are built for it with s
  // briefly standing in as found_state.
  if (Successor(s) <= up_branch) {
    State* s2 = found_state;
    found_state = s;
    Context* successor = CreateSuccessors(false, nullptr, c);
    SetSuccessor(s, successor ? Ref(successor) : 0);
    found_state = s2;
  }
  // text_ steps back over the byte UpdateModel just wrote, and found_state takes s's successor
  // directly.
  if (order_fall == 1 && c1 == max_context) {
    SetSuccessor(found_state, Successor(s));
    text_--;
  }
  if (Successor(s) == 0) return nullptr;
  return Ctx(Successor(s));
}

// Adds found_state's symbol to the contexts from max_context down to
// min_context, where it was missing, and moves to the next context.
void Model::UpdateModel() {
  State* fs = found_state;
  std::uint32_t f_successor = Successor(fs);
  unsigned f_freq = fs->freq;
  std::uint8_t f_symbol = fs->symbol;
  State* s = nullptr;

  // Below 31 and with a suffix present, the symbol is bumped in the suffix too. The state found
  // there is passed on as s1, so it is not searched again.
  if (f_freq < kMaxFreq / 4 && min_context->suffix != 0) {
    Context* c = Suffix(min_context);
    if (c->num_stats == 0) {
      s = OneState(c);
      if (s->freq < 32) s->freq++;
    } else {
      s = FindState(c, f_symbol);
      if (s != Stats(c) && s[0].freq >= s[-1].freq) {
        SwapStates(&s[0], &s[-1]);
        s--;
      }
      if (s->freq < kMaxFreq - 9) {
        s->freq = static_cast<std::uint8_t>(s->freq + 2);
        c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + 2);
      }
    }
  }

  Context* c = max_context;
  // At full order with a successor set, only contexts are built and no text byte is written.
  if (order_fall == 0 && f_successor) {
    Context* cs = CreateSuccessors(true, s, min_context);
    if (!cs) {
      SetSuccessor(found_state, 0);
      RestoreModel(c);
    } else {
      SetSuccessor(found_state, Ref(cs));
      max_context = cs;
    }
    return;
  }

  if (text_ < base_ + align_offset_) Broken();
  *text_++ = f_symbol;
  std::uint32_t successor = Ref(text_);
  // A text area that reaches the units triggers a restore.
  if (text_ >= units_start_) {
    RestoreModel(c);
    return;
  }

  if (!f_successor) {
    Context* cs = ReduceOrder(s, min_context);
    if (!cs) {
      RestoreModel(c);
      return;
    }
    f_successor = Ref(cs);
  } else if (Ptr(f_successor) < units_start_) {
    Context* cs = CreateSuccessors(false, s, min_context);
    if (!cs) {
      RestoreModel(c);
      return;
    }
    f_successor = Ref(cs);
  }

  // When order_fall reaches 0, new states take the context as their successor instead of the text
  // position, and text_ steps back unless min_context is max_context.
  if (--order_fall == 0) {
    successor = f_successor;
    text_ -= (max_context != min_context);
  }

  unsigned ns = min_context->num_stats;
  // The weight of min_context left after its symbol count and the found symbol's count.
  unsigned s0 = min_context->summ_freq - ns - f_freq;
  unsigned flag = HighBit(f_symbol, 0x08);

  for (; c != min_context; c = Suffix(c)) {
    unsigned ns1 = c->num_stats;
    if (ns1 != 0) {
      if ((ns1 & 1) != 0) {
        // An even count needs another unit for the new state.
        unsigned old_nu = (ns1 + 1) >> 1;
        unsigned i = U2I(old_nu);
        // The block moves only when one more unit falls in another size class: 5 units (class of
        // 6) grow to 6 in place.
        if (i != U2I(old_nu + 1)) {
          void* ptr = AllocUnits(i + 1);
          if (!ptr) {
            RestoreModel(c);
            return;
          }
          void* old_ptr = Stats(c);
          std::memcpy(ptr, old_ptr, old_nu * kUnitSize);
          InsertNode(old_ptr, i);
          c->stats = Ref(ptr);
        }
      }
      // Adds 1 when this context has far fewer symbols than min_context (3 * ns1 + 1 < ns).
      c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + (3 * ns1 + 1 < ns));
    } else {
      // A binary context turns into one of two symbols in a one-unit block; its old count doubles,
      // or becomes 120 from 30 up.
      auto* s2 = static_cast<State*>(AllocUnits(0));
      if (!s2) {
        RestoreModel(c);
        return;
      }
      *s2 = *OneState(c);
      c->stats = Ref(s2);
      if (s2->freq < kMaxFreq / 4 - 1) {
        s2->freq = static_cast<std::uint8_t>(s2->freq << 1);
      } else {
        s2->freq = kMaxFreq - 4;
      }
      c->summ_freq = static_cast<std::uint16_t>(s2->freq + init_esc + (ns > 2));
    }

    std::uint32_t cf = 2 * f_freq * (c->summ_freq + 6u);
    std::uint32_t sf = s0 + c->summ_freq;
    if (cf < 6 * sf) {
      // With count 4, summ 10 and s0 20: cf = 2*4*16 = 128 and sf = 30. That is under 180, so the
      // new count is 1 + 1 + (128 >= 120) = 3.
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + 4);
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + cf);
    }
    State* added = Stats(c) + ns1 + 1;
    SetSuccessor(added, successor);
    added->symbol = f_symbol;
    added->freq = static_cast<std::uint8_t>(cf);
    c->flags = static_cast<std::uint8_t>(c->flags | flag);
    c->num_stats = static_cast<std::uint8_t>(ns1 + 1);
  }
  // Decoding continues in the context that follows the decoded symbol.
  max_context = min_context = Ctx(f_successor);
}

}  // namespace engine::ppmd
