/*
 * Works out what recorded history can answer for a replay and strips repeats from it. Path checks
 * and a sweep over id ranges find what the recordings cover. Events then pass one by one through a
 * filter whose state carries over from each to the next, so their order matters.
 */
#include "replay_rules.h"

#include <algorithm>
#include <cmath>

#include "paths.h"

namespace fsevents {

bool periodCovers(const RecordingPeriod &period, const std::string &root, const std::vector<std::string> &exclusions) {
  if (!isAtOrUnder(root, period.root)) return false;
  // An exclusion counts only if it overlaps root, from above or below: for root /a, a left-out /b
  // is ignored, but /a/x must lie at or under one of the replay's exclusions.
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
  // Wanted (10, 50] with (0, 20] and (30, 40] covered moves reached to 20, then 40, and leaves the
  // gaps (20, 30] and (40, 50].
  for (const IdRange &period : covered) {
    if (reached >= wanted.upTo) break;
    if (period.upTo <= reached) continue;
    if (period.after > reached) gaps.push_back({reached, std::min(period.after, wanted.upTo)});
    reached = std::max(reached, period.upTo);
  }
  if (reached < wanted.upTo) gaps.push_back({reached, wanted.upTo});
  return gaps;
}

const SameChangeFilter::Seen *SameChangeFilter::Lane::available(const StoredEvent &event, size_t &position) {
  while (!kept.empty() && event.time - kept.front().time > kSameChangeWindow) {
    kept.pop_front();
    ++dropped;
  }
  // Positions count from the lane's first event, dropped ones included, so they stay valid when
  // the front is popped. With 3 dropped, a stored position of 1 becomes 3, index 0.
  position = std::max(nextFor[event.recorder], dropped);
  if (position - dropped >= kept.size()) return nullptr;
  const Seen *earlier = &kept[position - dropped];
  return std::abs(event.time - earlier->time) <= kSameChangeWindow ? earlier : nullptr;
}

bool SameChangeFilter::keep(const StoredEvent &event) {
  forgetBefore(event.time - 2 * kSameChangeWindow);
  std::string key = event.path;
  key += '\0' + std::to_string(event.flags) + '\0' + std::to_string(event.inode);
  Change &change = recent_[key];
  change.lastSeen = event.time;
  seen_.emplace_back(event.time, std::move(key));
  // Few processes record at once, so an event costs a look at each of their lanes, however
  // often the change recurs. The oldest kept event of another process still free to stand for
  // this one:
  Lane *chosen = nullptr;
  const Seen *match = nullptr;
  size_t matchPosition = 0;
  for (auto &[recorder, lane] : change.lanes) {
    if (recorder == event.recorder) continue;
    size_t position;
    const Seen *earlier = lane.available(event, position);
    if (earlier && (!match || earlier->id < match->id)) {
      chosen = &lane;
      match = earlier;
      matchPosition = position;
    }
  }
  if (match) {
    // Uses up the match for this recorder only. If A stored ids 1 and 2 and B stored 3 and 4, then
    // 3 pairs with 1 and 4 with 2.
    chosen->nextFor[event.recorder] = matchPosition + 1;
    return false;
  }
  change.lanes[event.recorder].kept.push_back({event.id, event.time});
  return true;
}

// A change not seen for twice the window can match nothing that comes later.
void SameChangeFilter::forgetBefore(CFAbsoluteTime time) {
  while (!seen_.empty() && seen_.front().first < time) {
    auto found = recent_.find(seen_.front().second);
    // An older sighting of a key must not erase an entry that was seen again since.
    if (found != recent_.end() && found->second.lastSeen < time) recent_.erase(found);
    seen_.pop_front();
  }
}

std::vector<StoredEvent> withoutDuplicates(std::vector<StoredEvent> events) {
  SameChangeFilter filter;
  std::vector<StoredEvent> kept;
  for (StoredEvent &event : events)
    if (filter.keep(event)) kept.push_back(std::move(event));
  return kept;
}

}  // namespace fsevents
