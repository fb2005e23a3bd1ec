/*
 * Finds which 32-bit word of a handle holds the inode number by elimination. learn() marks the
 * words that match a sample and intersects the marks with those of earlier samples of the same
 * type and size; inodeOf() reads the number back once a single candidate is left.
 */
#include "handle_inodes.h"

#include <algorithm>
#include <cstring>

namespace fsevents {
namespace {

// The masks have 32 bits, one per word; a larger k would overflow the shift.
constexpr size_t kWordsMax = 32;

uint32_t wordAt(const FileHandle &handle, size_t k) {
  uint32_t word;
  std::memcpy(&word, handle.bytes.data() + 4 * k, sizeof word);
  return word;
}

size_t wordsOf(const FileHandle &handle) { return std::min(handle.bytes.size() / 4, kWordsMax); }

}  // namespace

HandleInodes::Shape *HandleInodes::shapeOf(const FileHandle &handle) {
  for (Shape &shape : shapes_)
    if (shape.type == handle.type && shape.size == handle.bytes.size()) return &shape;
  return nullptr;
}

const HandleInodes::Shape *HandleInodes::shapeOf(const FileHandle &handle) const {
  return const_cast<HandleInodes *>(this)->shapeOf(handle);
}

void HandleInodes::learn(const FileHandle &handle, uint64_t inode) {
  const size_t words = wordsOf(handle);
  uint32_t low = 0, high = 0;
  for (size_t k = 0; k < words; ++k) {
    if (wordAt(handle, k) == static_cast<uint32_t>(inode)) low |= 1u << k;
    // Both masks are indexed by the low word: inode 0x100000002 in words {2, 1} sets bit 0 in
    // each.
    if (k + 1 < words && wordAt(handle, k + 1) == static_cast<uint32_t>(inode >> 32)) high |= 1u << k;
  }
  Shape *shape = shapeOf(handle);
  if (shape == nullptr) {
    shapes_.push_back({handle.type, handle.bytes.size(), low, high, (inode >> 32) != 0, inode, false});
    return;
  }
  // Marks are only ever cleared: words {5, 5} for inode 5 leave two candidates, then {9, 5} for
  // inode 9 leaves word 0.
  shape->lowWords &= low;
  shape->highWords &= high;
  shape->sawHigh = shape->sawHigh || (inode >> 32) != 0;
  shape->sawTwo = shape->sawTwo || inode != shape->firstInode;
}

std::optional<uint64_t> HandleInodes::inodeOf(const FileHandle &handle) const {
  const Shape *shape = shapeOf(handle);
  // One place left, and it moved with the number: a constant word (a type, a zero generation)
  // cannot pass for it.
  if (shape == nullptr || !shape->sawTwo || shape->lowWords == 0 || (shape->lowWords & (shape->lowWords - 1)) != 0)
    return std::nullopt;
  const size_t k = static_cast<size_t>(__builtin_ctz(shape->lowWords));
  uint64_t inode = wordAt(handle, k);
  if (shape->sawHigh && (shape->highWords & (1u << k))) inode |= static_cast<uint64_t>(wordAt(handle, k + 1)) << 32;
  return inode;
}

}  // namespace fsevents
