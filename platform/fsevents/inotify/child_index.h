// A wide folder's subfolders by name: an open-addressing table of node ids whose names are read
// from the tree, so that an indexed subfolder costs a few bytes rather than a hash node of its
// own (a tree of 50,000 folders in wide ones is indexed almost whole).
#ifndef FSEVENTS_STANDIN_CHILD_INDEX_H
#define FSEVENTS_STANDIN_CHILD_INDEX_H

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace fsevents {

using NodeId = uint32_t;
constexpr NodeId kNoNode = UINT32_MAX;

class ChildIndex {
 public:
  // `nameOf(id)` gives the name of a node the index holds, as a std::string_view.
  template <class NameOf>
  NodeId find(std::string_view name, const NameOf &nameOf) const;
  // `id`'s name is in the index no more than once: the tree keeps one child per name.
  template <class NameOf>
  void insert(NodeId id, const NameOf &nameOf);
  template <class NameOf>
  void erase(NodeId id, const NameOf &nameOf);

 private:
  size_t home(std::string_view name) const { return std::hash<std::string_view>()(name) & (slots_.size() - 1); }
  size_t next(size_t slot) const { return (slot + 1) & (slots_.size() - 1); }
  template <class NameOf>
  void grow(const NameOf &nameOf);

  // A power of two in size, at most half full; kNoNode marks an empty slot.
  std::vector<NodeId> slots_;
  size_t count_ = 0;
};

template <class NameOf>
NodeId ChildIndex::find(std::string_view name, const NameOf &nameOf) const {
  if (slots_.empty()) return kNoNode;
  for (size_t slot = home(name); slots_[slot] != kNoNode; slot = next(slot))
    if (nameOf(slots_[slot]) == name) return slots_[slot];
  return kNoNode;
}

template <class NameOf>
void ChildIndex::insert(NodeId id, const NameOf &nameOf) {
  if ((count_ + 1) * 2 > slots_.size()) grow(nameOf);
  size_t slot = home(nameOf(id));
  while (slots_[slot] != kNoNode) slot = next(slot);
  slots_[slot] = id;
  ++count_;
}

template <class NameOf>
void ChildIndex::erase(NodeId id, const NameOf &nameOf) {
  if (slots_.empty()) return;
  size_t slot = home(nameOf(id));
  while (slots_[slot] != id) {
    if (slots_[slot] == kNoNode) return;
    slot = next(slot);
  }
  // Moves back each later entry of the run that the hole would cut off from its home, so that
  // no search stops short at the emptied slot.
  size_t hole = slot;
  for (size_t at = next(hole); slots_[at] != kNoNode; at = next(at)) {
    const size_t wanted = home(nameOf(slots_[at]));
    const bool reachable = hole <= at ? (wanted <= hole || wanted > at) : (wanted <= hole && wanted > at);
    if (reachable) {
      slots_[hole] = slots_[at];
      hole = at;
    }
  }
  slots_[hole] = kNoNode;
  --count_;
}

template <class NameOf>
void ChildIndex::grow(const NameOf &nameOf) {
  std::vector<NodeId> old(slots_.empty() ? 64 : slots_.size() * 2, kNoNode);
  old.swap(slots_);
  count_ = 0;
  for (NodeId id : old)
    if (id != kNoNode) insert(id, nameOf);
}

}  // namespace fsevents

#endif
