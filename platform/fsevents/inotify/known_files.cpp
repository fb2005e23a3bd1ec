/*
 * Keeps a bounded map from a folder, its serial and a name to an inode. The list holds the entries
 * in order of last use, and the hash map points into it, so insertions and removals must change
 * both together.
 */
#include "known_files.h"

namespace fsevents {

// The fixed-size parts come first, so the name needs no separator and two different triples cannot
// share a key.
std::string KnownFiles::keyOf(NodeId folder, uint32_t serial, const std::string &name) {
  std::string key(reinterpret_cast<const char *>(&folder), sizeof folder);
  key.append(reinterpret_cast<const char *>(&serial), sizeof serial);
  return key += name;
}

void KnownFiles::saw(NodeId folder, uint32_t serial, const std::string &name, uint64_t inode) {
  remember(folder, serial, name, inode, false);
}

void KnownFiles::place(NodeId folder, uint32_t serial, const std::string &name, uint64_t inode) {
  remember(folder, serial, name, inode, true);
}

void KnownFiles::remember(NodeId folder, uint32_t serial, const std::string &name, uint64_t inode, bool replace) {
  std::string key = keyOf(folder, serial, name);
  auto found = byKey_.find(key);
  if (found != byKey_.end()) {
    if (replace) found->second->inode = inode;
    // Splicing moves the node without invalidating the iterator held in the map.
    order_.splice(order_.end(), order_, found->second);
    return;
  }
  // With a limit of 2 and a, b known, seeing a again and then adding c drops b.
  if (byKey_.size() >= most_ && !order_.empty()) {
    byKey_.erase(order_.front().key);
    order_.pop_front();
  }
  order_.push_back({key, inode});
  byKey_.emplace(std::move(key), std::prev(order_.end()));
}

void KnownFiles::gone(NodeId folder, uint32_t serial, const std::string &name) {
  auto found = byKey_.find(keyOf(folder, serial, name));
  if (found == byKey_.end()) return;
  order_.erase(found->second);
  byKey_.erase(found);
}

std::optional<uint64_t> KnownFiles::find(NodeId folder, uint32_t serial, const std::string &name) const {
  auto found = byKey_.find(keyOf(folder, serial, name));
  if (found == byKey_.end()) return std::nullopt;
  return found->second->inode;
}

void KnownFiles::clear() {
  byKey_.clear();
  order_.clear();
}

}  // namespace fsevents
