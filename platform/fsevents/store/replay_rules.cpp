#include "replay_rules.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <unordered_map>

#include "paths.h"

namespace fsevents {

bool periodCovers(const RecordingPeriod &period, const std::string &root, const std::vector<std::string> &exclusions) {
  if (!isAtOrUnder(root, period.root)) return false;
  return std::all_of(period.exclusions.begin(), period.exclusions.end(), [&](const std::string &left) {
    const bool touchesRoot = isAtOrUnder(left, root) || isAtOrUnder(root, left);
    return !touchesRoot || std::any_of(exclusions.begin(), exclusions.end(),
                                       [&](const std::string &unwanted) { return isAtOrUnder(left, unwanted); });
  });
}

std::vector<IdRange> uncoveredRanges(IdRange wanted, std::vector<IdRange> covered) {
  std::sort(covered.begin(), covered.end(), [](const IdRange &a, const IdRange &b) { return a.after < b.after; });
  std::vector<IdRange> gaps;
  FSEventStreamEventId reached = wanted.after;
  for (const IdRange &period : covered) {
    if (reached >= wanted.upTo) break;
    if (period.upTo <= reached) continue;
    if (period.after > reached) gaps.push_back({reached, std::min(period.after, wanted.upTo)});
    reached = std::max(reached, period.upTo);
  }
  if (reached < wanted.upTo) gaps.push_back({reached, wanted.upTo});
  return gaps;
}

std::vector<StoredEvent> withoutDuplicates(std::vector<StoredEvent> events) {
  struct Kept {
    const StoredEvent *event;
    std::set<int64_t> standsFor;
  };
  // Per change (path, flags, inode), the kept events still inside the window, oldest first.
  std::unordered_map<std::string, std::deque<Kept>> recent;
  std::vector<StoredEvent> kept;
  std::vector<bool> keep(events.size(), true);
  for (size_t i = 0; i < events.size(); ++i) {
    const StoredEvent &event = events[i];
    std::string key = event.path;
    key += '\0' + std::to_string(event.flags) + '\0' + std::to_string(event.inode);
    std::deque<Kept> &same = recent[key];
    while (!same.empty() && event.time - same.front().event->time > kSameChangeWindow) same.pop_front();
    auto match = std::find_if(same.begin(), same.end(), [&](const Kept &earlier) {
      return earlier.event->recorder != event.recorder && !earlier.standsFor.count(event.recorder) &&
             std::abs(event.time - earlier.event->time) <= kSameChangeWindow;
    });
    if (match != same.end()) {
      match->standsFor.insert(event.recorder);
      keep[i] = false;
    } else {
      same.push_back({&event, {}});
    }
  }
  for (size_t i = 0; i < events.size(); ++i)
    if (keep[i]) kept.push_back(std::move(events[i]));
  return kept;
}

}  // namespace fsevents
