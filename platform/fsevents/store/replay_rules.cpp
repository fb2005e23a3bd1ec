#include "replay_rules.h"

#include <algorithm>
#include <cmath>
#include <deque>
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

namespace {

// The kept events of one change by one process, oldest first, and for each other process the
// next of them that has not yet stood for one of its events: they are taken in order, so what
// each other process has used is a prefix.
struct Lane {
  std::deque<const StoredEvent *> kept;
  // Events dropped from the front, once out of the window: positions count from the first ever.
  size_t dropped = 0;
  std::unordered_map<int64_t, size_t> nextFor;

  const StoredEvent *available(const StoredEvent &event, size_t &position) {
    while (!kept.empty() && event.time - kept.front()->time > kSameChangeWindow) {
      kept.pop_front();
      ++dropped;
    }
    position = std::max(nextFor[event.recorder], dropped);
    if (position - dropped >= kept.size()) return nullptr;
    const StoredEvent *earlier = kept[position - dropped];
    return std::abs(event.time - earlier->time) <= kSameChangeWindow ? earlier : nullptr;
  }
};

}  // namespace

std::vector<StoredEvent> withoutDuplicates(std::vector<StoredEvent> events) {
  // Per change (path, flags, inode), a lane per process that recorded it. Few processes record
  // at once, so an event costs a look at each of their lanes, however often the change recurs.
  std::unordered_map<std::string, std::unordered_map<int64_t, Lane>> recent;
  std::vector<bool> keep(events.size(), true);
  for (size_t i = 0; i < events.size(); ++i) {
    const StoredEvent &event = events[i];
    std::string key = event.path;
    key += '\0' + std::to_string(event.flags) + '\0' + std::to_string(event.inode);
    std::unordered_map<int64_t, Lane> &lanes = recent[key];
    // The oldest kept event of another process still free to stand for this one.
    Lane *chosen = nullptr;
    const StoredEvent *match = nullptr;
    size_t matchPosition = 0;
    for (auto &[recorder, lane] : lanes) {
      if (recorder == event.recorder) continue;
      size_t position;
      const StoredEvent *earlier = lane.available(event, position);
      if (earlier && (!match || earlier < match)) {
        chosen = &lane;
        match = earlier;
        matchPosition = position;
      }
    }
    if (match) {
      chosen->nextFor[event.recorder] = matchPosition + 1;
      keep[i] = false;
    } else {
      lanes[event.recorder].kept.push_back(&event);
    }
  }
  std::vector<StoredEvent> kept;
  for (size_t i = 0; i < events.size(); ++i)
    if (keep[i]) kept.push_back(std::move(events[i]));
  return kept;
}

}  // namespace fsevents
