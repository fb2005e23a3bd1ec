/*
 * Works out which ids of a replay lack a recording, and which stored events repeat a change
 * another process recorded. Coverage is pure calculation: periodCovers judges one period, and
 * uncoveredRanges subtracts the ranges it is given. The filter carries state between events in
 * per-process lanes, so one SameChangeFilter must see a whole replay in id order.
 */
#include "replay_rules.h"

#include <algorithm>
#include <cmath>

#include "paths.h"

namespace fsevents {

bool periodCovers(const RecordingPeriod &period, const std::string &root, const std::vector<std::string> &exclusions) {
  if (!isAtOrUnder(root, period.root)) return false;
  return std::all_of(period.exclusions.begin(), period.exclusions.end(), [&](const std::string &left) {
    const bool touchesRoot = isAtOrUnder(left, root) || isAtOrUnder(root, left);
    // A folder the period left out does no harm if the replay excludes it or a folder above it:
    // /a/b/c passes when /a/b is excluded, but not the reverse.
    return !touchesRoot || std::any_of(exclusions.begin(), exclusions.end(),
                                       [&](const std::string &unwanted) { return isAtOrUnder(left, unwanted); });
  });
}

std::vector<IdRange> uncoveredRanges(IdRange wanted, std::vector<IdRange> covered) {
  // With (10, 50] wanted and (20, 30] and (5, 15] covered, (5, 15] sorts first and takes reached
  // to 15; the gaps are (15, 20] and (30, 50].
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

size_t &SameChangeFilter::Lane::nextOf(int64_t other) {
  for (auto &next : nextFor)
    if (next.first == other) return next.second;
  nextFor.emplace_back(other, 0);
  return nextFor.back().second;
}

void SameChangeFilter::Lane::leaveWindow(CFAbsoluteTime now) {
  while (first - erased < kept.size() && now - kept[first - erased].time > kSameChangeWindow) ++first;
  // What went out of the window is let go now and then, not at every step.
  if (first - erased > 16 && first - erased > kept.size() / 2) {
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(first - erased));
    // Keeps the positions in nextFor valid after the cut: with 20 entries gone, position 25 is at
    // index 5.
    erased = first;
  }
}

const SameChangeFilter::Seen *SameChangeFilter::Lane::available(const StoredEvent &event, size_t &position) {
  leaveWindow(event.time);
  // The stored next may point at an entry already erased, where position - erased would wrap
  // around.
  position = std::max(nextOf(event.recorder), first);
  if (position - erased >= kept.size()) return nullptr;
  const Seen *earlier = &kept[position - erased];
  return std::abs(event.time - earlier->time) <= kSameChangeWindow ? earlier : nullptr;
}

bool SameChangeFilter::keep(const StoredEvent &event) {
  // Runs before the reference into recent_ is taken, since it may erase that very entry.
  forgetBefore(event.time - 2 * kSameChangeWindow);
  std::string text = event.path;
  text += '\0' + std::to_string(event.flags) + '\0' + std::to_string(event.inode);
  const uint64_t key = std::hash<std::string>()(text);
  Change &change = recent_[key];
  change.lastSeen = event.time;
  seen_.emplace_back(event.time, key);
  // Few processes record at once, so an event costs a look at each of their lanes, however
  // often the change recurs. The oldest kept event of another process still free to stand for
  // this one:
  Lane *chosen = nullptr, *own = nullptr;
  const Seen *match = nullptr;
  size_t matchPosition = 0;
  for (Lane &lane : change.lanes) {
    if (lane.recorder == event.recorder) {
      own = &lane;
      continue;
    }
    size_t position;
    const Seen *earlier = lane.available(event, position);
    if (earlier && (!match || earlier->id < match->id)) {
      chosen = &lane;
      match = earlier;
      matchPosition = position;
    }
  }
  if (match) {
    // If A records ids 1 and 3 and B records 2 and 4, then 2 uses up 1 and B's next moves on, so 4
    // pairs with 3.
    chosen->nextOf(event.recorder) = matchPosition + 1;
    return false;
  }
  if (!own) {
    change.lanes.push_back({event.recorder, {}, 0, 0, {}});
    own = &change.lanes.back();
  }
  // The loop skipped this lane, so its old entries are let go here.
  own->leaveWindow(event.time);
  own->kept.push_back({event.id, event.time});
  return true;
}

// A change not seen for twice the window can match nothing that comes later.
void SameChangeFilter::forgetBefore(CFAbsoluteTime time) {
  while (!seen_.empty() && seen_.front().first < time) {
    auto found = recent_.find(seen_.front().second);
    // A change seen again since has a later mark in seen_, so this older one must not erase it.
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
