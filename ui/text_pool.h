#pragma once
// The texts of a long list, kept compactly: each one as Latin-1 bytes when it
// can be, else as UTF-16, one after another in blocks that never move, and
// named by a 32-bit id. A million short names cost their bytes, not a
// QString each; the QString is made again when a view asks for it.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

namespace ui {

class TextPool {
 public:
  using Id = std::uint32_t;
  static constexpr Id kEmpty = 0;  // the id of every empty text; never stored

  TextPool() = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  // Stores `text` and gives its id. Throws std::length_error when the pool
  // already holds 4 GiB, more than an id can name.
  Id Add(QStringView text);
  QString Text(Id id) const;
  // Forgets every text; every id given so far is void.
  void Clear();

 private:
  static constexpr int kBlockBits = 20;
  static constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;
  static constexpr std::size_t kMaxBlocks = std::size_t{1} << (32 - kBlockBits);  // 4 GiB
  // A text longer than a block gets a block of its own that spans as many
  // ids' worth of blocks; the slots it covers after its first stay empty.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlock;  // in the last block
};

}  // namespace ui
