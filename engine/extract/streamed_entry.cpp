#include "engine/extract/streamed_entry.h"

#include <libdeflate.h>

#include <algorithm>

#include "common/failure.h"
#include "engine/decode/entry_source.h"
#include "engine/extract/entry_checks.h"
#include "engine/extract/local_header.h"

namespace engine {

namespace {

// What one read of the archive takes in for a deflated entry.
constexpr std::uint64_t kStreamedInput = 1u << 20;

}  // namespace

StreamedEntries::StreamedEntries(const MultiPartFile& archive, Passwords& passwords, DecoderMemory& memory)
    : archive_(archive), passwords_(passwords), memory_(memory), input_(kStreamedInput) {}

StreamedEntries::~StreamedEntries() = default;

void StreamedEntries::Prepare(const CentralEntry& entry) {
  reader_.reset();
  const LocalData local = ReadLocalHeader(archive_, entry);
  if (IsPlainStoredOrDeflated(local.method)) return;
  auto source = std::make_unique<ArchiveSpanSource>(archive_, local.start, entry.packed_size, entry.name);
  reader_ = std::make_unique<EntryReader>(entry, local.method, std::move(source), passwords_,
                                          kExtractorDecoderMemory, &memory_);
}

void StreamedEntries::Copy(const CentralEntry& entry, PartialFile& out, ProgressCounter* progress,
                           StopFlag stop) {
  progress_ = progress;
  stop_ = stop;
  if (!writer_) writer_ = std::make_unique<WriteBehind>();
  if (reader_) return CopyDecoded(entry, out);
  CopyPlain(entry, out);
}

void StreamedEntries::Release() {
  reader_.reset();
  writer_.reset();
  inflater_.reset();
  input_.Release();
}

// Hands `size` bytes to the writer and counts them.
void StreamedEntries::Submit(std::size_t size) {
  writer_->Submit(size);
  if (progress_) progress_->Add(size);
}

void StreamedEntries::CopyPlain(const CentralEntry& entry, PartialFile& out) {
  unsigned char header[kLocalHeaderSize];
  std::uint64_t data_start =
      CheckLocalHeader(header, ReadArchiveAt(archive_, header, sizeof header, entry.local_offset), entry);
  if (entry.method == 0) CheckStoredSize(entry);
  WriteBehindFile file(*writer_, out.fd());
  std::uint32_t crc = entry.method == 0 ? CopyStored(entry, data_start) : InflateStreamed(entry, data_start);
  if (int error = file.Finish()) throw common::FailureFromErrno(error, "Cannot write", out.shown());
  if (crc != entry.crc) BadData(entry, "its CRC does not match");
}

std::uint32_t StreamedEntries::CopyStored(const CentralEntry& entry, std::uint64_t at) {
  WriteBehind& writer = *writer_;
  std::uint32_t crc = 0;
  for (std::uint64_t done = 0; done < entry.plain_size && !writer.Failed();) {
    ThrowIfStopped(stop_);
    unsigned char* chunk = writer.Acquire();
    std::uint64_t want = std::min<std::uint64_t>(WriteBehind::kChunkSize, entry.plain_size - done);
    std::uint64_t got = ReadArchiveAt(archive_, chunk, want, at + done);
    if (got < want) CutShort(entry);
    crc = libdeflate_crc32(crc, chunk, got);
    Submit(got);
    done += got;
  }
  return crc;
}

std::uint32_t StreamedEntries::InflateStreamed(const CentralEntry& entry, std::uint64_t at) {
  WriteBehind& writer = *writer_;
  if (!inflater_) inflater_.reset(new inflate_state);
  inflate_state& state = *inflater_;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, with the CRC of what comes out
  unsigned char* input = input_.Reserve(kStreamedInput);
  std::uint64_t read = 0;
  std::uint64_t produced = 0;
  while (!writer.Failed()) {
    ThrowIfStopped(stop_);
    if (state.avail_in == 0 && read < entry.packed_size) {
      std::uint64_t want = std::min(kStreamedInput, entry.packed_size - read);
      std::uint64_t got = ReadArchiveAt(archive_, input, want, at + read);
      if (got < want) CutShort(entry);
      read += got;
      state.next_in = input;
      state.avail_in = static_cast<std::uint32_t>(got);
    }
    // Past the declared size, a byte of room only tells whether more data follows.
    const std::uint64_t room = entry.plain_size - produced;
    unsigned char probe[1];
    unsigned char* chunk = room > 0 ? writer.Acquire() : probe;
    const std::uint32_t capacity =
        static_cast<std::uint32_t>(room > 0 ? std::min<std::uint64_t>(WriteBehind::kChunkSize, room) : 1);
    state.next_out = chunk;
    state.avail_out = capacity;
    const std::uint32_t input_before = state.avail_in;
    if (isal_inflate(&state) < 0) BadData(entry, "its compressed data is invalid");
    const std::uint32_t got = capacity - state.avail_out;
    if (room == 0 && got > 0) BadData(entry, "it holds more data than its size");
    if (room > 0 && got > 0) Submit(got);
    produced += got;
    if (state.block_state == ISAL_BLOCK_FINISH) break;
    // No progress: the stream wants input that the entry does not have.
    if (got == 0 && state.avail_in == input_before) BadData(entry, "its compressed data is invalid");
  }
  if (!writer.Failed() && produced != entry.plain_size) BadData(entry, "it holds less data than its size");
  return state.crc;
}

void StreamedEntries::CopyDecoded(const CentralEntry& entry, PartialFile& out) {
  WriteBehind& writer = *writer_;
  WriteBehindFile file(writer, out.fd());
  for (std::uint64_t done = 0; done < entry.plain_size && !writer.Failed();) {
    unsigned char* chunk = writer.Acquire();
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(WriteBehind::kChunkSize, entry.plain_size - done));
    // The slowest decoders take a good part of a second for a whole chunk:
    // a stop is looked for every quarter of one.
    for (std::size_t filled = 0; filled < want;) {
      ThrowIfStopped(stop_);
      const std::size_t step = std::min(want - filled, WriteBehind::kChunkSize / 4);
      reader_->Fill(chunk + filled, step);
      filled += step;
    }
    Submit(want);
    done += want;
  }
  if (int error = file.Finish()) throw common::FailureFromErrno(error, "Cannot write", out.shown());
  reader_->Finish();
  reader_.reset();
}

}  // namespace engine
