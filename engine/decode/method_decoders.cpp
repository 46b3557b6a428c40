/*
 * Maps ZIP method numbers to decoder factories through one fixed table, searched linearly.
 * CanDecode and MakeDecoder both use the same lookup, so they agree on which methods exist.
 */
#include "engine/decode/method_decoders.h"

#include "engine/decode/bzip2_decoder.h"
#include "engine/decode/deflate64.h"
#include "engine/decode/implode.h"
#include "engine/decode/inflate_decoder.h"
#include "engine/decode/lzma_decoder.h"
#include "engine/decode/ppmd.h"
#include "engine/decode/shrink.h"
#include "engine/decode/stored_decoder.h"
#include "engine/decode/xz_decoder.h"
#include "engine/decode/zstd_decoder.h"

namespace engine {

namespace {

using Factory = std::unique_ptr<Decoder> (*)(ByteSource&, const DecodeParams&);

struct Method {
  std::uint16_t number;
  Factory make;
};

// Method numbers as the ZIP format gives them.
constexpr Method kMethods[] = {
    {0, MakeStoredDecoder},
    {1, MakeShrinkDecoder},
    {6, MakeImplodeDecoder},
    {8, MakeInflateDecoder},
    {9, MakeDeflate64Decoder},
    {12, MakeBzip2Decoder},
    {14, MakeLzmaDecoder},
    {93, MakeZstdDecoder},
    {95, MakeXzDecoder},
    {98, MakePpmdDecoder},
};

// The first entry with a matching number wins, so a duplicate number later in the table would
// never be reached.
const Method* Find(std::uint16_t number) {
  for (const Method& method : kMethods) {
    if (method.number == number) return &method;
  }
  return nullptr;
}

}  // namespace

bool CanDecode(std::uint16_t method) { return Find(method) != nullptr; }

std::unique_ptr<Decoder> MakeDecoder(std::uint16_t method, ByteSource& in, const DecodeParams& params) {
  const Method* found = Find(method);
  // An unknown method gives null rather than throwing; errors from a factory, such as a refused
  // stream header, pass through to the caller.
  return found ? found->make(in, params) : nullptr;
}

}  // namespace engine
