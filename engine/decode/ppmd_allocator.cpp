// The model's sub-allocator: units of 12 bytes handed out from free lists by
// size class, contexts growing down from the top and text up from the
// bottom, free blocks glued together when a list runs dry.

#include "engine/decode/ppmd_model.h"

#include <cstring>

#include "engine/decode/decoder.h"

namespace engine::ppmd {

namespace {

constexpr std::uint32_t kEmptyNode = 0xFFFFFFFF;

// A free block: the stamp tells free units from used ones when blocks are glued.
struct [[gnu::may_alias]] Node {
  std::uint32_t stamp;
  std::uint32_t next;
  std::uint32_t nu;
};

[[noreturn]] void Broken() { throw DecodeError("its compressed data is invalid"); }

}  // namespace

void Model::InsertNode(void* p, unsigned index) {
  Node* node = static_cast<Node*>(p);
  node->stamp = kEmptyNode;
  node->next = free_list_[index];
  node->nu = I2U(index);
  free_list_[index] = Ref(node);
  stamps_[index]++;
}

void* Model::RemoveNode(unsigned index) {
  Node* node = reinterpret_cast<Node*>(Ptr(free_list_[index]));
  free_list_[index] = node->next;
  stamps_[index]--;
  return node;
}

void Model::SplitBlock(void* p, unsigned old_index, unsigned new_index) {
  unsigned nu = I2U(old_index) - I2U(new_index);
  std::uint8_t* rest = static_cast<std::uint8_t*>(p) + I2U(new_index) * kUnitSize;
  unsigned i = U2I(nu);
  if (I2U(i) != nu) {
    unsigned k = I2U(--i);
    InsertNode(rest + k * kUnitSize, nu - k - 1);
  }
  InsertNode(rest, i);
}

void Model::GlueFreeBlocks() {
  std::uint32_t head = 0;
  std::uint32_t* prev = &head;
  glue_count_ = 1 << 13;
  std::memset(stamps_, 0, sizeof stamps_);

  // The root context always holds the top unit, so a run of free blocks
  // ends there at the latest; the gap between lo_unit_ and hi_unit_ needs a
  // guard of its own.
  if (lo_unit_ != hi_unit_) reinterpret_cast<Node*>(lo_unit_)->stamp = 0;

  // Chain every free block into one list, merging each with the free blocks
  // that follow it in memory.
  for (unsigned i = 0; i < kNumIndexes; ++i) {
    std::uint32_t next = free_list_[i];
    free_list_[i] = 0;
    while (next != 0) {
      Node* node = reinterpret_cast<Node*>(Ptr(next));
      if (node->nu != 0) {
        *prev = next;
        prev = &node->next;
        for (;;) {
          std::uint32_t ref2 = next + node->nu * kUnitSize;
          if (ref2 >= end_ref_) Broken();
          Node* node2 = reinterpret_cast<Node*>(Ptr(ref2));
          if (node2->stamp != kEmptyNode) break;
          if (node2->nu == 0) Broken();
          node->nu += node2->nu;
          node2->nu = 0;
        }
      }
      next = node->next;
    }
  }
  *prev = 0;

  // Hand the merged blocks out again by size.
  while (head != 0) {
    std::uint8_t* node = Ptr(head);
    head = reinterpret_cast<Node*>(node)->next;
    unsigned nu = reinterpret_cast<Node*>(node)->nu;
    if (nu == 0) continue;
    for (; nu > 128; nu -= 128, node += 128 * kUnitSize) InsertNode(node, kNumIndexes - 1);
    unsigned i = U2I(nu);
    if (I2U(i) != nu) {
      unsigned k = I2U(--i);
      InsertNode(node + k * kUnitSize, nu - k - 1);
    }
    InsertNode(node, i);
  }
}

void* Model::AllocUnitsRare(unsigned index) {
  if (glue_count_ == 0) {
    GlueFreeBlocks();
    if (free_list_[index] != 0) return RemoveNode(index);
  }
  unsigned i = index;
  do {
    if (++i == kNumIndexes) {
      std::uint32_t bytes = I2U(index) * kUnitSize;
      glue_count_--;
      if (static_cast<std::uint32_t>(units_start_ - text_) > bytes) return units_start_ -= bytes;
      return nullptr;
    }
  } while (free_list_[i] == 0);
  void* block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

void* Model::AllocUnits(unsigned index) {
  if (free_list_[index] != 0) return RemoveNode(index);
  std::uint32_t bytes = I2U(index) * kUnitSize;
  if (bytes <= static_cast<std::uint32_t>(hi_unit_ - lo_unit_)) {
    void* block = lo_unit_;
    lo_unit_ += bytes;
    return block;
  }
  return AllocUnitsRare(index);
}

void* Model::ShrinkUnits(void* old_ptr, unsigned old_nu, unsigned new_nu) {
  unsigned i0 = U2I(old_nu);
  unsigned i1 = U2I(new_nu);
  if (i0 == i1) return old_ptr;
  if (free_list_[i1] != 0) {
    void* ptr = RemoveNode(i1);
    std::memcpy(ptr, old_ptr, new_nu * kUnitSize);
    InsertNode(old_ptr, i0);
    return ptr;
  }
  SplitBlock(old_ptr, i0, i1);
  return old_ptr;
}

void Model::FreeUnits(void* p, unsigned nu) { InsertNode(p, U2I(nu)); }

// Frees one unit; the lowest unit goes back to the text area instead.
void Model::SpecialFreeUnit(void* p) {
  if (static_cast<std::uint8_t*>(p) != units_start_) {
    InsertNode(p, 0);
  } else {
    units_start_ += kUnitSize;
  }
}

// Moves a block near the text area to a free block lower down, so that the
// text area can grow into the space it leaves.
void* Model::MoveUnitsUp(void* old_ptr, unsigned nu) {
  unsigned index = U2I(nu);
  if (Ref(old_ptr) > Ref(units_start_) + 16 * 1024 || Ref(old_ptr) > free_list_[index]) return old_ptr;
  void* ptr = RemoveNode(index);
  std::memcpy(ptr, old_ptr, nu * kUnitSize);
  if (static_cast<std::uint8_t*>(old_ptr) != units_start_) {
    InsertNode(old_ptr, index);
  } else {
    units_start_ += I2U(index) * kUnitSize;
  }
  return ptr;
}

// Gives the free blocks right above the text area to the text area.
void Model::ExpandTextArea() {
  std::uint32_t count[kNumIndexes] = {};
  if (lo_unit_ != hi_unit_) reinterpret_cast<Node*>(lo_unit_)->stamp = 0;

  Node* node = reinterpret_cast<Node*>(units_start_);
  while (node->stamp == kEmptyNode) {
    if (node->nu == 0 || node->nu > 128 || Ref(node) + node->nu * kUnitSize >= end_ref_) Broken();
    node->stamp = 0;
    count[U2I(node->nu)]++;
    node = reinterpret_cast<Node*>(reinterpret_cast<std::uint8_t*>(node) + node->nu * kUnitSize);
  }
  units_start_ = reinterpret_cast<std::uint8_t*>(node);

  for (unsigned i = 0; i < kNumIndexes; ++i) {
    std::uint32_t* next = &free_list_[i];
    while (count[i] != 0) {
      if (*next == 0) Broken();
      Node* n = reinterpret_cast<Node*>(Ptr(*next));
      while (n->stamp == 0) {
        *next = n->next;
        stamps_[i]--;
        if (--count[i] == 0) break;
        if (*next == 0) Broken();
        n = reinterpret_cast<Node*>(Ptr(*next));
      }
      next = &n->next;
    }
  }
}

std::uint32_t Model::UsedMemory() const {
  std::uint32_t units = 0;
  for (unsigned i = 0; i < kNumIndexes; ++i) units += stamps_[i] * I2U(i);
  return size_ - static_cast<std::uint32_t>(hi_unit_ - lo_unit_) - static_cast<std::uint32_t>(units_start_ - text_) -
         units * kUnitSize;
}

}  // namespace engine::ppmd
