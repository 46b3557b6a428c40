#include "engine/extract/data_check.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "common/failure.h"
#include "engine/decode/entry_source.h"
#include "engine/decode/method_decoders.h"

namespace engine {

namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kEncrypted = 0x0001;
// Read a piece at a time, so a decoder holds little input it has not used.
constexpr std::size_t kPiece = std::size_t{16} << 10;
constexpr std::size_t kOut = std::size_t{64} << 10;

// Thrown through a decoder when the budget is spent.
struct BudgetSpent {};

// Runs a check's reading or decoding: false when the data fails it, the
// budget runs out or memory does; a stop goes on up to the walk.
template <class Work>
bool Survives(Work&& work) {
  try {
    work();
    return true;
  } catch (const BudgetSpent&) {
  } catch (const DecodeError&) {
  } catch (const std::bad_alloc&) {
  } catch (const common::Failure& failure) {
    if (failure.number() == common::kStopped) throw;
  }
  return false;
}

// The archive from `data_start` on, in pieces, each paid for from the budget.
class BudgetedSource : public ByteSource {
 public:
  BudgetedSource(const MultiPartFile& archive, std::uint64_t data_start, std::uint64_t size, CheckBudget& budget)
      : span_(archive, data_start, size, std::string()), budget_(budget) {}

  std::size_t Read(std::uint8_t* data, std::size_t max) override {
    const std::size_t want = std::min(max, kPiece);
    if (!budget_.Spend(want)) throw BudgetSpent{};
    const std::size_t got = span_.Read(data, want);
    pulled_ += got;
    return got;
  }

  std::uint64_t pulled() const { return pulled_; }

 private:
  ArchiveSpanSource span_;
  CheckBudget& budget_;
  std::uint64_t pulled_ = 0;
};

class UnknownTrial : public DataTrial {
 public:
  DataCheck Check(std::uint64_t, std::uint32_t, std::uint64_t) override { return DataCheck::kUnknown; }
};

// Stored data: the CRC runs on as the candidates move forward.
class StoredTrial : public DataTrial {
 public:
  StoredTrial(const MultiPartFile& archive, std::uint64_t data_start, CheckBudget& budget)
      : archive_(archive), data_start_(data_start), budget_(budget), buffer_(new std::uint8_t[kOut]) {}

  DataCheck Check(std::uint64_t packed, std::uint32_t crc, std::uint64_t plain) override {
    if (plain != packed || spent_) return DataCheck::kWrong;
    if (packed < done_) {
      // Asked out of order: start over.
      done_ = 0;
      crc_ = 0;
    }
    spent_ = !Survives([&] {
      while (done_ < packed) {
        // Candidates come a few bytes apart: the data is read a piece ahead.
        if (done_ < held_from_ || done_ >= held_from_ + held_) {
          const std::uint64_t left = archive_.size() - std::min(archive_.size(), data_start_ + done_);
          const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kOut, left));
          if (n == 0 || !budget_.Spend(n)) throw BudgetSpent{};
          ArchiveSpanSource span(archive_, data_start_ + done_, n, std::string());
          ReadExactly(span, buffer_.get(), n);
          held_from_ = done_;
          held_ = n;
        }
        const std::uint64_t end = std::min(packed, held_from_ + held_);
        crc_ = libdeflate_crc32(crc_, buffer_.get() + (done_ - held_from_), static_cast<std::size_t>(end - done_));
        done_ = end;
      }
    });
    return !spent_ && crc_ == crc ? DataCheck::kSound : DataCheck::kWrong;
  }

 private:
  const MultiPartFile& archive_;
  const std::uint64_t data_start_;
  CheckBudget& budget_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t held_from_ = 0;  // the buffer holds the data's [held_from_, held_from_ + held_)
  std::uint64_t held_ = 0;
  std::uint64_t done_ = 0;
  std::uint32_t crc_ = 0;
  bool spent_ = false;  // the budget, or the file, ran out: nothing further is sound
};

// A stream that ends by itself, decoded once up to the largest size asked.
class StreamTrial : public DataTrial {
 public:
  StreamTrial(const MultiPartFile& archive, std::uint64_t data_start, std::uint16_t method, std::uint16_t flags,
              CheckBudget& budget)
      : source_(archive, data_start, archive.size() - data_start, budget), buffer_(new std::uint8_t[kOut]) {
    DecodeParams params;
    params.flags = flags;
    params.plain_size = static_cast<std::uint64_t>(INT64_MAX);
    // A decoder may read its header at once, and that read is paid for too.
    failed_ = !Survives([&] { decoder_ = MakeDecoder(method, source_, params); }) || !decoder_;
  }

  DataCheck Check(std::uint64_t packed, std::uint32_t crc, std::uint64_t plain) override {
    failed_ = failed_ || !Survives([&] {
      while (!ended_ && produced_ <= plain) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kOut, plain + 1 - produced_));
        const std::size_t got = decoder_->Read(buffer_.get(), want);
        if (got == 0) {
          ended_ = true;
          ended_at_ = source_.pulled();
        }
        produced_ += got;
        crc_ = libdeflate_crc32(crc_, buffer_.get(), got);
      }
    });
    if (failed_ || !ended_) return DataCheck::kWrong;
    // The stream must end inside the candidate's span; the decoder has read
    // at most one piece past where it ended.
    const bool inside = ended_at_ <= packed + kPiece;
    return inside && produced_ == plain && crc_ == crc ? DataCheck::kSound : DataCheck::kWrong;
  }

 private:
  BudgetedSource source_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t produced_ = 0;
  std::uint64_t ended_at_ = 0;
  std::uint32_t crc_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

// Any other method: each candidate's span decoded on its own.
class EachSpanTrial : public DataTrial {
 public:
  EachSpanTrial(const MultiPartFile& archive, std::uint64_t data_start, const CentralEntry& entry,
                CheckBudget& budget)
      : archive_(archive), data_start_(data_start), method_(entry.method), flags_(entry.flags), budget_(budget),
        buffer_(new std::uint8_t[kOut]) {}

  DataCheck Check(std::uint64_t packed, std::uint32_t crc, std::uint64_t plain) override {
    // Once the budget is spent no candidate can be read: none costs a decoder.
    if (budget_.Exhausted()) return DataCheck::kWrong;
    DataCheck result = DataCheck::kWrong;
    Survives([&] {
      BudgetedSource source(archive_, data_start_, packed, budget_);
      DecodeParams params;
      params.flags = flags_;
      params.plain_size = plain;
      std::unique_ptr<Decoder> decoder = MakeDecoder(method_, source, params);
      if (!decoder) {
        result = DataCheck::kUnknown;
        return;
      }
      std::uint64_t produced = 0;
      std::uint32_t sum = 0;
      // One byte past the declared size shows whether the stream ends there.
      while (produced <= plain) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kOut, plain + 1 - produced));
        const std::size_t got = decoder->Read(buffer_.get(), want);
        if (got == 0) break;
        produced += got;
        if (produced > plain) return;
        sum = libdeflate_crc32(sum, buffer_.get(), got);
      }
      if (produced == plain && sum == crc) result = DataCheck::kSound;
    });
    return result;
  }

 private:
  const MultiPartFile& archive_;
  const std::uint64_t data_start_;
  const std::uint16_t method_;
  const std::uint16_t flags_;
  CheckBudget& budget_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

bool EndsByItself(std::uint16_t method) { return method == 8 || method == 9 || method == 12; }

}  // namespace

std::unique_ptr<DataTrial> CheckEntryData(const MultiPartFile& archive, std::uint64_t data_start,
                                          const CentralEntry& entry, CheckBudget& budget) {
  if ((entry.flags & kEncrypted) != 0 || !CanDecode(entry.method)) return std::make_unique<UnknownTrial>();
  if (entry.method == kStored) return std::make_unique<StoredTrial>(archive, data_start, budget);
  if (EndsByItself(entry.method)) {
    return std::make_unique<StreamTrial>(archive, data_start, entry.method, entry.flags, budget);
  }
  return std::make_unique<EachSpanTrial>(archive, data_start, entry, budget);
}

}  // namespace engine
