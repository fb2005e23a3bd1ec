/*
 * Keeps entries ordered by path, and for each key a pointer to the path held in its entry, so
 * either leads to the other. Calls by key follow that pointer; calls on a subtree gather its
 * entries first, then erase, mark or move them one by one. A key either has a path or is marked
 * outside, not both. Paths and keys live in the entries, so they must be used or copied before the
 * entry goes.
 */
#include "handle_paths.h"

#include "paths.h"

namespace fsevents {

HandlePaths::Found HandlePaths::find(const std::string &key) const {
  auto found = byKey_.find(key);
  if (found == byKey_.end()) return {nullptr, nullptr};
  // The inner lookup is not checked because a key in byKey_ has its entry in byPath_. Both
  // pointers lead into that entry and dangle once it is erased.
  return {found->second, &byPath_.find(*found->second)->second.folder};
}

bool HandlePaths::isOutside(const std::string &key) const { return outside_.count(key) != 0; }

void HandlePaths::place(const std::string &key, const std::string &path, KnownFolder folder) {
  // Known elsewhere: what was known below it hung from a path it no longer has.
  auto known = byKey_.find(key);
  // The path is copied because erasing the entry frees the string. A key going from /a to /b drops
  // /a and /a/x; placed at /a again, it keeps /a/x.
  if (known != byKey_.end() && *known->second != path) forgetAtOrUnder(std::string(*known->second));
  forget(key);
  auto there = byPath_.find(path);
  if (there != byPath_.end()) erase(there);
  auto placed = byPath_.emplace(path, Entry{key, std::move(folder)}).first;
  byKey_[key] = &placed->first;
}

void HandlePaths::markOutside(const std::string &key) {
  forget(key);
  outside_.insert(key);
}

void HandlePaths::forget(const std::string &key) {
  outside_.erase(key);
  auto found = byKey_.find(key);
  if (found == byKey_.end()) return;
  byPath_.erase(*found->second);
  byKey_.erase(found);
}

void HandlePaths::forgetWithin(const std::string &key) {
  auto found = byKey_.find(key);
  if (found != byKey_.end()) forgetAtOrUnder(std::string(*found->second));
  forget(key);
}

void HandlePaths::forgetThrough(const std::vector<std::string_view> &names) {
  for (auto it = byPath_.begin(); it != byPath_.end();) {
    auto next = std::next(it);
    if (hasComponentIn(it->first, names)) erase(it);
    it = next;
  }
}

void HandlePaths::markOutsideWithin(const std::string &key) {
  auto found = byKey_.find(key);
  if (found != byKey_.end()) markOutsideAtOrUnder(std::string(*found->second));
  markOutside(key);
}

void HandlePaths::erase(ByPath::iterator entry) {
  // The key goes first: it is read from the entry that the next line destroys.
  byKey_.erase(entry->second.key);
  byPath_.erase(entry);
}

std::vector<HandlePaths::ByPath::iterator> HandlePaths::atOrUnder(const std::string &path) {
  std::vector<ByPath::iterator> found;
  auto self = byPath_.find(path);
  if (self != byPath_.end()) found.push_back(self);
  // Paths below `path` begin with "path/": one range, which its own entry need not border
  // ("path-x" sorts between the two).
  const std::string prefix = path == "/" ? "/" : path + "/";
  // For "/" the range takes in "/" itself, already listed, hence the test against `self`.
  for (auto it = byPath_.lower_bound(prefix); it != byPath_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it)
    if (it != self) found.push_back(it);
  return found;
}

void HandlePaths::forgetAtOrUnder(const std::string &path) {
  for (ByPath::iterator entry : atOrUnder(path)) erase(entry);
}

void HandlePaths::markOutsideAtOrUnder(const std::string &path) {
  for (ByPath::iterator entry : atOrUnder(path)) {
    outside_.insert(entry->second.key);
    erase(entry);
  }
}

void HandlePaths::rebase(const std::string &from, const std::string &to) {
  if (from == to) return;
  std::vector<ByPath::node_type> moving;
  // Taken out before the target is cleared, so that clearing cannot erase what is moving. With /a
  // renamed to /b, /a/c becomes /b/c, while the old /b and /b/x are forgotten.
  for (ByPath::iterator entry : atOrUnder(from)) moving.push_back(byPath_.extract(entry));
  // Whatever the moved folder replaced is gone.
  forgetAtOrUnder(to);
  for (ByPath::node_type &node : moving) {
    node.key() = fsevents::rebase(node.key(), from, to);
    auto placed = byPath_.insert(std::move(node)).position;
    byKey_[placed->second.key] = &placed->first;
  }
}

void HandlePaths::revise(const std::string &path,
                         const std::function<bool(const std::string &, KnownFolder &)> &revise) {
  // The entries are gathered before the first call, so `revise` must not remove folders itself: a
  // gathered iterator could dangle.
  for (ByPath::iterator entry : atOrUnder(path))
    if (!revise(entry->first, entry->second.folder)) erase(entry);
}

void HandlePaths::reviseAt(const std::string &path,
                           const std::function<bool(const std::string &, KnownFolder &)> &revise) {
  auto entry = byPath_.find(path);
  if (entry != byPath_.end() && !revise(entry->first, entry->second.folder)) erase(entry);
}

void HandlePaths::forgetKeysStartingWith(const std::string &prefix) {
  // The order is by path, not key, so the whole map is walked.
  for (auto it = byPath_.begin(); it != byPath_.end();) {
    auto next = std::next(it);
    if (it->second.key.compare(0, prefix.size(), prefix) == 0) erase(it);
    it = next;
  }
  for (auto it = outside_.begin(); it != outside_.end();)
    it = it->compare(0, prefix.size(), prefix) == 0 ? outside_.erase(it) : std::next(it);
}

void HandlePaths::clear() {
  byPath_.clear();
  byKey_.clear();
  outside_.clear();
}

}  // namespace fsevents
