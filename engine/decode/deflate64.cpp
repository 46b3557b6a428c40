/*
 * Decodes a raw Deflate64 stream into a sliding window, one batch at a time, as Read asks for
 * output. Decode runs a state machine of block start, stored copy and Huffman decoding until the
 * batch area is full or the final block ends. Huffman blocks decode through two-level tables that
 * BuildTable fills from the shared symbol tables. Input comes from the ByteSource into a buffer
 * that FillInput refills, and feeds a 64-bit bit buffer read least significant bit first. Once the
 * input ends, zero bytes are appended and counted in padding_, and any use of them is reported as
 * an early end. DecodeHuffman works on local copies of the bit buffer and position members and
 * writes them back with save before it returns or reports damage.
 */
#include "engine/decode/deflate64.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/decode/deflate64_huffman.h"

namespace engine {

namespace {

using namespace deflate64;

// The window: 64 KiB of history, then a batch of new output. A symbol only
// starts before kLimit, so the longest match always fits without a check
// per byte, and word copies may run up to 15 bytes past a match's end.
constexpr std::size_t kHistory = std::size_t{1} << 16;
// The longest match: length code 285 gives 3 plus 16 extra bits, so 3 + 65535.
constexpr std::size_t kMaxMatch = 65538;
constexpr std::size_t kBatch = std::size_t{256} << 10;
constexpr std::size_t kLimit = kHistory + kBatch;
// A match may start at kLimit - 1 and run kMaxMatch bytes, and a 16-byte word copy may write 15
// bytes more; the window is sized for both, so no copy checks its end.
constexpr std::size_t kWindowSize = kLimit + kMaxMatch + 16;

// Input is read in large pieces; the 8 bytes before the next unread one are
// kept when the buffer moves, so whole bytes in the bit buffer can be given
// back at a stored block.
constexpr std::size_t kInputKeep = 8;
constexpr std::size_t kInputSize = std::size_t{64} << 10;


inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian hosts only, as the rest of the engine
}

// The input buffer, window and both decode tables are allocated once in the constructor and reused
// for every block.
class Deflate64Decoder final : public Decoder {
 public:
  explicit Deflate64Decoder(ByteSource& in)
      : in_(in),
        input_(new std::uint8_t[kInputKeep + kInputSize]),
        window_(new std::uint8_t[kWindowSize]),
        lit_(new std::uint32_t[kLitTableSize]),
        dist_(new std::uint32_t[kDistTableSize]) {
    // An empty input buffer: the first refill finds fewer than 8 bytes and goes through RefillSlow
    // to FillInput.
    next_ = end_ = input_.get();
  }

  std::size_t Read(std::uint8_t* out, std::size_t max) override {
    // The lambda returns false once the final block has ended, and otherwise decodes another batch
    // and returns true.
    return HandOutProduced(window_.get(), out_, pos_, failed_, out, max, [this] {
      if (state_ == State::kDone) return false;
      Decode();
      return true;
    });
  }

 private:
  enum class State { kBlockStart, kStored, kHuffman, kDone };

  // Damage found in bits read past the input's end is the end coming early.
  [[noreturn]] void Damaged(const char* why) const {
    // padding_ counts the zero bits appended past the input; if count_ has dropped below it, some
    // of those zeros were taken as code bits, so the real cause is a short stream, whatever check
    // tripped.
    throw DecodeError(count_ < padding_ ? "the compressed data ends early" : why);
  }

  // Decodes until the batch is full or the stream ends.
  void Decode() {
    // After a long match pos_ may be past kLimit; the 64 KiB before pos_ are kept either way,
    // which is all a distance of up to 65536 can reach.
    if (pos_ >= kLimit) {
      std::memmove(window_.get(), window_.get() + pos_ - kHistory, kHistory);
      pos_ = out_ = kHistory;
    }
    // Each step handles a block header or part of a stored or Huffman block; the latter two return
    // when the batch is full and leave state_ as it is, so the next batch resumes them.
    while (pos_ < kLimit && state_ != State::kDone) {
      switch (state_) {
        case State::kBlockStart: StartBlock(); break;
        case State::kStored: CopyStored(); break;
        case State::kHuffman: DecodeHuffman(); break;
        default: break;
      }
    }
    // Bits past the end of the input read as zeros; none may have been used.
    if (count_ < padding_) Damaged("the compressed data ends early");
  }

  bool FillInput() {
    if (source_done_) return false;
    // Up to kInputKeep consumed bytes are kept in front of the unread ones, so StartBlock can step
    // next_ back over the whole bytes still held in the bit buffer (at most 7, since count_ stays
    // under 64).
    std::size_t keep = std::min<std::size_t>(kInputKeep, static_cast<std::size_t>(next_ - input_.get()));
    std::size_t unread = static_cast<std::size_t>(end_ - next_);
    std::memmove(input_.get(), next_ - keep, keep + unread);
    next_ = input_.get() + keep;
    end_ = input_.get() + keep + unread;
    // Fills the buffer up to its end; a Read of 0 marks the source finished, and FillInput never
    // calls it again.
    std::size_t got = in_.Read(end_, static_cast<std::size_t>(input_.get() + kInputKeep + kInputSize - end_));
    if (got == 0) {
      source_done_ = true;
      return false;
    }
    end_ += got;
    return true;
  }

  // Tops the bit buffer up to 56..63 bits; past the input's end with zeros.
  void RefillSlow() {
    if (count_ < padding_) Damaged("the compressed data ends early");
    bits_ &= Mask(count_);  // drop the look-ahead bits of the fast refill
    // Byte by byte, so the last few input bytes are used; past the end, zero bytes are added and
    // counted in padding_, so a final code whose bits are all real can still be decoded, and the
    // use of any zeros is noticed.
    while (count_ < 56) {
      if (next_ == end_ && !FillInput()) {
        padding_ += 8;
        count_ += 8;
        continue;
      }
      bits_ |= std::uint64_t{*next_++} << count_;
      count_ += 8;
    }
  }

  // Fast path: one unaligned load adds whole bytes until 56..63 bits are held. Example: count_ =
  // 10 takes (63 - 10) >> 3 = 6 bytes, 48 bits, giving 58 = 10 | 56; the bits above 58 come from
  // the byte at next_, which is not yet consumed and is ORed in again, unchanged, by the next
  // load.
  inline void Refill() {
    if (end_ - next_ >= 8) {
      bits_ |= Load64(next_) << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
    } else {
      RefillSlow();
    }
  }

  // Takes n bits, lowest first; n is at most 16 here, which a refill to 56 bits always covers.
  std::uint32_t Take(unsigned n) {
    if (count_ < n) Refill();
    auto value = static_cast<std::uint32_t>(bits_ & Mask(n));
    bits_ >>= n;
    count_ -= n;
    return value;
  }

  void StartBlock() {
    final_ = Take(1) != 0;
    switch (Take(2)) {
      case 0: {
        // Drops what is left of the last byte taken: refills load whole bytes, so count_ & 7 is
        // exactly that remainder.
        Take(count_ & 7);
        std::uint32_t length = Take(16);
        if (Take(16) != (~length & 0xFFFF)) Damaged("a stored block's length is damaged");
        // The stored bytes follow; give back the whole bytes the bit buffer holds.
        if (count_ < padding_) Damaged("the compressed data ends early");
        // The bit buffer now holds whole bytes only; the real ones, count_ - padding_ bits, go
        // back to the input so CopyStored reads them in order. Example: count_ = 40 with no
        // padding steps next_ back 5 bytes.
        next_ -= (count_ - padding_) / 8;
        bits_ = 0;
        count_ = padding_ = 0;
        stored_left_ = length;
        state_ = State::kStored;
        return;
      }
      case 1:
        // The fixed code's tables are built on first use and kept until a dynamic block overwrites
        // lit_ and dist_.
        if (!fixed_loaded_) {
          const auto& sym = Symbols();
          BuildTable(sym.fixed_lit, kLitSymbols, sym.lit, kLitBits, lit_.get(), kLitTableSize);
          BuildTable(sym.fixed_dist, kDistSymbols, sym.dist, kDistBits, dist_.get(), kDistTableSize);
          fixed_loaded_ = true;
        }
        state_ = State::kHuffman;
        return;
      case 2:
        ReadDynamicTables();
        fixed_loaded_ = false;
        state_ = State::kHuffman;
        return;
      default: Damaged("a block has the reserved type 3");
    }
  }

  void ReadDynamicTables() {
    static const std::uint8_t kOrder[kPrecodeSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const auto& sym = Symbols();
    // HLIT, HDIST and HCLEN; dist_count may reach 32, since Deflate64 uses distance codes 30 and
    // 31.
    unsigned lit_count = Take(5) + 257;
    unsigned dist_count = Take(5) + 1;
    unsigned precode_count = Take(4) + 4;
    // lens has room for at most 286 literal/length lengths, so a larger count is rejected before
    // any is written.
    if (lit_count > 286) Damaged("a block has more than 286 length codes");
    std::uint8_t precode_lens[kPrecodeSymbols] = {};
    // Lengths not sent stay 0, which BuildTable treats as unused.
    for (unsigned i = 0; i < precode_count; ++i) precode_lens[kOrder[i]] = static_cast<std::uint8_t>(Take(3));
    std::uint32_t precode[kPrecodeTableSize];
    if (!BuildTable(precode_lens, kPrecodeSymbols, sym.precode, kPrecodeBits, precode, kPrecodeTableSize)) {
      Damaged("a block's code length code is over-subscribed");
    }

    std::uint8_t lens[286 + kDistSymbols];
    unsigned total = lit_count + dist_count;
    for (unsigned i = 0; i < total;) {
      // At least 14 bits before peeking: a 7-bit precode plus up to 7 extra bits.
      if (count_ < 14) Refill();
      std::uint32_t e = precode[bits_ & Mask(kPrecodeBits)];
      // An index no code reaches holds kInvalid.
      if (KindOf(e) == kInvalid) Damaged("a block's code lengths use an unassigned code");
      bits_ >>= BitsOf(e);
      count_ -= BitsOf(e);
      unsigned symbol = ValueOf(e);
      // 0..15 are lengths; 16 repeats the previous length 3..6 times, 17 writes 3..10 zeros and 18
      // writes 11..138 zeros.
      if (symbol < 16) {
        lens[i++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      unsigned repeat;
      if (symbol == 16) {
        if (i == 0) Damaged("a block repeats a code length before the first");
        value = lens[i - 1];
        repeat = 3 + Take(2);
      } else if (symbol == 17) {
        repeat = 3 + Take(3);
      } else {
        repeat = 11 + Take(7);
      }
      // A repeat may cross from the literal/length lengths into the distance lengths, but not past
      // both. Example: with total 290 and i 287, a repeat of 3 fills the last three and a repeat
      // of 4 is damage.
      if (repeat > total - i) Damaged("a block's code lengths run past their count");
      std::memset(lens + i, value, repeat);
      i += repeat;
    }
    // Without a code for symbol 256 no block could end.
    if (lens[256] == 0) Damaged("a block has no end-of-block code");
    if (!BuildTable(lens, lit_count, sym.lit, kLitBits, lit_.get(), kLitTableSize)) {
      Damaged("a block's literal/length code is over-subscribed");
    }
    // The distance lengths follow the literal/length ones in the same array.
    if (!BuildTable(lens + lit_count, dist_count, sym.dist, kDistBits, dist_.get(), kDistTableSize)) {
      Damaged("a block's distance code is over-subscribed");
    }
  }

  void EndBlock() { state_ = final_ ? State::kDone : State::kBlockStart; }

  // Copies straight from the input buffer, in pieces bounded by the bytes left in the block, the
  // room left in the batch and the input on hand; a full batch leaves state_ at kStored to resume.
  void CopyStored() {
    while (stored_left_ > 0 && pos_ < kLimit) {
      if (next_ == end_ && !FillInput()) Damaged("the compressed data ends early");
      std::size_t n = std::min({std::size_t{stored_left_}, kLimit - pos_, static_cast<std::size_t>(end_ - next_)});
      std::memcpy(window_.get() + pos_, next_, n);
      next_ += n;
      pos_ += n;
      stored_left_ -= static_cast<std::uint32_t>(n);
    }
    // A zero-length stored block ends here at once.
    if (stored_left_ == 0) EndBlock();
  }

  // Decodes symbols until the block ends or out reaches kLimit; a match started before kLimit may
  // carry out past it, which the window's spare room allows.
  void DecodeHuffman() {
    std::uint8_t* const window = window_.get();
    std::uint8_t* out = window + pos_;
    std::uint8_t* const stop = window + kLimit;
    const std::uint32_t* const lit = lit_.get();
    const std::uint32_t* const dist = dist_.get();
    std::uint64_t bits = bits_;
    unsigned count = count_;
    const std::uint8_t* next = next_;
    const std::uint8_t* end = end_;

    // The slow refill works on the members; the hot loop keeps them in registers.
    auto refill = [&]() __attribute__((always_inline)) {
      if (end - next >= 8) {
        bits |= Load64(next) << count;
        next += (63 - count) >> 3;
        count |= 56;
      } else {
        // Hands the locals to RefillSlow, which works on the members, and takes back all four,
        // since FillInput moves the buffer and end_.
        bits_ = bits;
        count_ = count;
        next_ = next;
        RefillSlow();
        bits = bits_;
        count = count_;
        next = next_;
        end = end_;
      }
    };
    // Writes the locals back; needed before Damaged, which compares count_ with padding_, and
    // before returning.
    auto save = [&]() {
      bits_ = bits;
      count_ = count;
      next_ = next;
      pos_ = static_cast<std::size_t>(out - window);
    };

    while (out < stop) {
      // After this at least 56 bits are held.
      refill();
      std::uint32_t e = lit[bits & Mask(kLitBits)];
      // Up to three literals of at most 15 bits each fit in one refill.
      if (KindOf(e) == kLiteral) {
        bits >>= BitsOf(e);
        count -= BitsOf(e);
        *out++ = static_cast<std::uint8_t>(ValueOf(e));
        e = lit[bits & Mask(kLitBits)];
        if (KindOf(e) == kLiteral) {
          bits >>= BitsOf(e);
          count -= BitsOf(e);
          *out++ = static_cast<std::uint8_t>(ValueOf(e));
          e = lit[bits & Mask(kLitBits)];
          if (KindOf(e) == kLiteral) {
            bits >>= BitsOf(e);
            count -= BitsOf(e);
            *out++ = static_cast<std::uint8_t>(ValueOf(e));
            continue;
          }
        }
        refill();  // the bits of `e` stay where they are
      }
      // A code longer than kLitBits: the primary entry's ExtraOf gives the subtable's index width
      // and ValueOf its start in lit_.
      if (KindOf(e) == kSubtable) {
        bits >>= kLitBits;
        count -= kLitBits;
        e = lit[ValueOf(e) + (bits & Mask(ExtraOf(e)))];
      }
      bits >>= BitsOf(e);
      count -= BitsOf(e);
      std::uint32_t kind = KindOf(e);
      if (kind == kLiteral) {
        *out++ = static_cast<std::uint8_t>(ValueOf(e));
        continue;
      }
      if (kind != kMatch) {
        save();
        if (kind == kEndOfBlock) {
          EndBlock();
          return;
        }
        Damaged("the data uses an unassigned literal/length code");
      }
      // Code 285 has base 3 and 16 extra bits, so length reaches 65538.
      std::size_t length = ValueOf(e) + (bits & Mask(ExtraOf(e)));
      bits >>= ExtraOf(e);
      count -= ExtraOf(e);

      // A length code and its extra bits take up to 15 + 16 bits, so the distance needs a fresh
      // refill.
      refill();
      e = dist[bits & Mask(kDistBits)];
      if (KindOf(e) == kSubtable) {
        bits >>= kDistBits;
        count -= kDistBits;
        e = dist[ValueOf(e) + (bits & Mask(ExtraOf(e)))];
      }
      bits >>= BitsOf(e);
      count -= BitsOf(e);
      if (KindOf(e) != kMatch) {
        save();
        Damaged("the data uses an unassigned distance code");
      }
      // Example: distance code 31 has base 49153 and 14 extra bits, reaching 65536.
      std::size_t distance = ValueOf(e) + (bits & Mask(ExtraOf(e)));
      bits >>= ExtraOf(e);
      count -= ExtraOf(e);
      // out - window is the count of bytes produced until the first slide, and at least 65536
      // after it, so only the stream's first 64 KiB can fail here.
      if (distance > static_cast<std::size_t>(out - window)) {
        save();
        Damaged("a distance reaches before the start of the data");
      }

      const std::uint8_t* from = out - distance;
      std::uint8_t* const match_end = out + length;
      // With distance at least 16, each 16-byte copy reads only bytes already written, so a
      // repeating pattern comes out right; the last copy may run up to 15 bytes past match_end.
      // Example: length 5, distance 20 writes 16 bytes, and out is then set back to 5 past the
      // start.
      if (distance >= 16) {
        do {
          std::memcpy(out, from, 16);
          out += 16;
          from += 16;
        } while (out < match_end);
      } else if (distance >= 8) {
        do {
          std::memcpy(out, from, 8);
          out += 8;
          from += 8;
        } while (out < match_end);
      } else if (distance == 1) {
        std::memset(out, *from, length);
      } else {
        // Distances 2..7 go byte by byte, so each byte is read after any earlier copy step has
        // written it.
        do *out++ = *from++;
        while (out < match_end);
      }
      // Drops any overrun; those bytes are overwritten by later output.
      out = match_end;
    }
    save();
  }

  ByteSource& in_;
  std::unique_ptr<std::uint8_t[]> input_;
  std::unique_ptr<std::uint8_t[]> window_;
  std::unique_ptr<std::uint32_t[]> lit_;
  std::unique_ptr<std::uint32_t[]> dist_;
  // Unread input lies in [next_, end_) of input_.
  const std::uint8_t* next_;
  std::uint8_t* end_;
  bool source_done_ = false;
  // Bits not yet taken, the next one lowest; count_ of them are valid, and bits above may hold
  // look-ahead from the fast refill.
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned padding_ = 0;  // zero bits appended past the input's end
  std::size_t pos_ = 0;   // where the next plain byte goes in the window
  std::size_t out_ = 0;   // the next plain byte to hand out
  State state_ = State::kBlockStart;
  bool failed_ = false;
  bool final_ = false;
  bool fixed_loaded_ = false;
  // Bytes of the current stored block not yet copied.
  std::uint32_t stored_left_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> MakeDeflate64Decoder(ByteSource& in, const DecodeParams&) {
  return std::make_unique<Deflate64Decoder>(in);
}

}  // namespace engine
