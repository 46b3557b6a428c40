#pragma once
// What every decompressor of the extraction looks like: it pulls compressed
// bytes from a ByteSource and hands out plain bytes a piece at a time, in
// memory bounded whatever the entry's size. Each method lives in a file of
// its own and is made through its own factory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace engine {

class DecoderMemory;

// An entry's compressed bytes, decrypted first when the entry is encrypted.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `max` bytes into `data`; 0 only when the entry's data is used up.
  // A read error throws common::Failure.
  virtual std::size_t Read(std::uint8_t* data, std::size_t max) = 0;
};

// A damaged stream, or one the decoder cannot take. The extractor turns it
// into a failure that names the entry; what() is the reason, in a few words.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stream whose header asks for more memory than the decoder may take.
class DecodeMemoryLimit : public DecodeError {
 public:
  using DecodeError::DecodeError;
};

// What a decoder may need to know of its entry.
struct DecodeParams {
  std::uint16_t flags = 0;         // the entry's general purpose bit flag
  std::uint64_t plain_size = 0;    // the declared uncompressed size
  std::size_t max_memory = std::size_t{192} << 20;  // model and window together
  // Where windows, tables and buffers come from and go back to; null: the heap.
  DecoderMemory* memory = nullptr;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Up to `max` plain bytes into `out`; 0 only at the end of the stream.
  // Never more in all than the stream holds; the caller stops at the declared
  // size and asks for one byte more to see whether the stream ends there.
  // Throws DecodeError.
  virtual std::size_t Read(std::uint8_t* out, std::size_t max) = 0;
};

// Read() for a decoder that produces ahead into a buffer of its own: hands
// out buffer[handed, produced), calling produce() whenever those run out,
// until `max` bytes are out or produce() returns false at the stream's end.
// A throw marks `failed`, and every later call throws at once.
template <typename Produce>
std::size_t HandOutProduced(const std::uint8_t* buffer, std::size_t& handed, const std::size_t& produced,
                            bool& failed, std::uint8_t* out, std::size_t max, Produce produce) {
  if (failed) throw DecodeError("the compressed data is damaged");
  std::size_t done = 0;
  try {
    while (done < max) {
      if (handed == produced) {
        if (!produce()) break;
        continue;
      }
      const std::size_t n = std::min(produced - handed, max - done);
      std::memcpy(out + done, buffer + handed, n);
      handed += n;
      done += n;
    }
  } catch (...) {
    failed = true;
    throw;
  }
  return done;
}

}  // namespace engine
