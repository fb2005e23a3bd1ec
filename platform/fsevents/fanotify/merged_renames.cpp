/*
 * Tells which folders may have had renames merged. Each rename adds its two places to the folder's
 * window; one that reaches a place already there puts the folder in doubt, and the first rename at
 * or past the window's end starts afresh and lifts the doubt.
 */
#include "merged_renames.h"

#include <algorithm>

namespace fsevents {

void MergedRenames::renamed(const std::string &key, const Place &from, const Place &to, uint64_t at, uint64_t horizon) {
  Window &window = windows_[key];
  // The renames of it seen so far can take in no more: this one is where it really went.
  const bool fresh = at >= window.until;
  if (fresh) window.places.clear();
  const std::string left = from.name + '\0' + from.folder, reached = to.name + '\0' + to.folder;
  // Asked before this rename's own places go in. After a to b at 10 with horizon 20, b to a at 15
  // finds a: in doubt until 20, under both names.
  const bool back = window.places.count(reached) != 0;
  window.until = std::max(window.until, horizon);
  window.places.insert(left);
  window.places.insert(reached);
  if (back) {
    Doubt &doubt = doubts_[key];
    doubt.until = window.until;
    for (const std::string &place : window.places) {
      std::string name = place.substr(0, place.find('\0'));
      if (std::find(doubt.names.begin(), doubt.names.end(), name) == doubt.names.end()) doubt.names.push_back(name);
    }
  } else if (fresh) {
    doubts_.erase(key);
  }
}

std::vector<std::string> MergedRenames::checkable(uint64_t at) const {
  std::vector<std::string> keys;
  for (const auto &entry : doubts_)
    if (at >= entry.second.until) keys.push_back(entry.first);
  return keys;
}

void MergedRenames::forget(const std::string &key) {
  windows_.erase(key);
  doubts_.erase(key);
}

void MergedRenames::passed(uint64_t at) {
  // The same bound as in renamed(), so dropping a window changes no later answer; doubts stay.
  for (auto it = windows_.begin(); it != windows_.end();)
    it = it->second.until <= at ? windows_.erase(it) : std::next(it);
}

void MergedRenames::clear() {
  windows_.clear();
  doubts_.clear();
}

}  // namespace fsevents
