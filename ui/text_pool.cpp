#include "ui/text_pool.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ui {

namespace {

// Each text starts with its length times two, plus one when it is UTF-16,
// in 7-bit groups (one byte below 64 characters).
constexpr std::size_t kMaxHeader = 10;

std::size_t PutHeader(char* out, std::uint64_t value) {
  std::size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<char>(0x80 | (value & 0x7F));
    value >>= 7;
  }
  out[n++] = static_cast<char>(value);
  return n;
}

const char* GetHeader(const char* in, std::uint64_t& value) {
  value = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char byte = static_cast<unsigned char>(*in++);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return in;
  }
}

bool IsLatin1(QStringView text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}

}  // namespace

TextPool::Id TextPool::Add(QStringView text) {
  if (text.isEmpty()) return kEmpty;
  const bool wide = !IsLatin1(text);
  const std::size_t length = static_cast<std::size_t>(text.size());
  char header[kMaxHeader];
  const std::size_t header_size = PutHeader(header, std::uint64_t{length} << 1 | wide);
  const std::size_t need = header_size + length * (wide ? 2 : 1);
  const std::size_t slot_count = (need + kBlock - 1) / kBlock;  // more than one for a text longer than a block
  if (need > kBlock - used_) {
    if (blocks_.size() + slot_count > kMaxBlocks) throw std::length_error("The list holds more text than it can keep.");
    std::unique_ptr<char[]> block(new char[std::max(need, kBlock)]);
    blocks_.reserve(std::max(blocks_.size() + slot_count, 2 * blocks_.size()));  // nothing below throws
    blocks_.push_back(std::move(block));
    blocks_.resize(blocks_.size() + slot_count - 1);
    used_ = 0;
  }
  const std::size_t slot = blocks_.size() - slot_count;
  char* at = blocks_[slot].get() + used_;
  std::memcpy(at, header, header_size);
  at += header_size;
  if (wide) {
    std::memcpy(at, text.data(), length * 2);
  } else {
    for (QChar c : text) *at++ = static_cast<char>(c.unicode());
  }
  // Ids count from 1: a text never starts at the last byte of the last block.
  const Id id = static_cast<Id>((slot << kBlockBits) + used_ + 1);
  used_ = slot_count > 1 ? kBlock : used_ + need;
  return id;
}

QString TextPool::Text(Id id) const {
  if (id == kEmpty) return QString();
  const std::size_t position = id - 1;
  std::uint64_t header;
  const char* at = GetHeader(blocks_.at(position >> kBlockBits).get() + (position & (kBlock - 1)), header);
  const qsizetype length = static_cast<qsizetype>(header >> 1);
  if (!(header & 1)) return QString::fromLatin1(at, length);
  QString text(length, Qt::Uninitialized);
  std::memcpy(text.data(), at, static_cast<std::size_t>(length) * 2);
  return text;
}

void TextPool::Clear() {
  std::vector<std::unique_ptr<char[]>>().swap(blocks_);
  used_ = kBlock;
}

}  // namespace ui
