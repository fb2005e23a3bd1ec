/*
 * Tracks for each key how long its renames may still be waiting, and which keys were renamed again
 * within that time and need a check.
 */
#include "merged_renames.h"

#include <algorithm>

namespace fsevents {

// After a rename with horizon 10, one at 8 with horizon 18 puts the key in doubt until 18; one at
// 10 clears the doubt.
void MergedRenames::renamed(const std::string &key, uint64_t at, uint64_t horizon) {
  auto window = windows_.find(key);
  // An earlier rename of it still waited when this one was made: a third may have merged.
  const bool mayHaveMerged = window != windows_.end() && at < window->second;
  uint64_t &until = windows_[key];
  until = std::max(until, horizon);
  if (mayHaveMerged)
    doubts_[key] = until;
  else
    doubts_.erase(key);
}

std::vector<std::string> MergedRenames::checkable(uint64_t at) const {
  std::vector<std::string> keys;
  for (const auto &entry : doubts_)
    if (at >= entry.second) keys.push_back(entry.first);
  return keys;
}

void MergedRenames::forget(const std::string &key) {
  windows_.erase(key);
  doubts_.erase(key);
}

// Only windows end here; doubts stay for checkable() to report.
void MergedRenames::passed(uint64_t at) {
  for (auto it = windows_.begin(); it != windows_.end();)
    it = it->second <= at ? windows_.erase(it) : std::next(it);
}

void MergedRenames::clear() {
  windows_.clear();
  doubts_.clear();
}

}  // namespace fsevents
