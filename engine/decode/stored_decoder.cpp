#include "engine/decode/stored_decoder.h"

namespace engine {

namespace {

class StoredDecoder : public Decoder {
 public:
  explicit StoredDecoder(ByteSource& in) : in_(in) {}
  std::size_t Read(std::uint8_t* out, std::size_t max) override { return in_.Read(out, max); }

 private:
  ByteSource& in_;
};

}  // namespace

std::unique_ptr<Decoder> MakeStoredDecoder(ByteSource& in, const DecodeParams&) {
  return std::make_unique<StoredDecoder>(in);
}

}  // namespace engine
