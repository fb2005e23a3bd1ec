#include "coalescer.h"

#include <algorithm>

namespace fsevents {
namespace {

// Markers stand on their own: merging them would move or hide them.
bool standsAlone(FSEventStreamEventFlags flags) {
  return flags & (kFSEventStreamEventFlagRootChanged | kFSEventStreamEventFlagHistoryDone);
}

// A rename's half never merges into an earlier one of the same path: each tells of its own move
// (an item renamed away and back keeps both pairs whole, and a file replaced by a rename keeps its
// own event before the one of the file arriving).
bool startsAnew(FSEventStreamEventFlags flags, FSEventStreamEventFlags earlier) {
  return (flags & kFSEventStreamEventFlagItemRenamed) && (earlier & kFSEventStreamEventFlagItemRenamed);
}

}  // namespace

void coalesce(Pending &pending, Event event, Clock::time_point now, const Timing &timing) {
  if (pending.live == 0) {
    const bool quiet = !pending.lastEventAt || now - *pending.lastEventAt > timing.latency;
    pending.due = timing.noDefer && quiet ? now : now + timing.latency;
  }
  pending.lastEventAt = now;
  pending.highestId = std::max(pending.highestId, event.id);

  const bool alone = standsAlone(event.flags);
  const size_t index = pending.events.size();
  size_t earlier = index;
  auto found = alone ? pending.indexByPath.end() : pending.indexByPath.find(event.path);
  if (found != pending.indexByPath.end() && timing.itemLevel &&
      startsAnew(event.flags, pending.events[found->second].flags)) {
    // The earlier stays as it is; later parts of the path merge into this one.
    found->second = index;
  } else if (found != pending.indexByPath.end()) {
    earlier = found->second;
    const Event &merged = pending.events[earlier];
    event.flags |= merged.flags;
    if (event.inode == 0) event.inode = merged.inode;
    pending.dead[earlier] = true;
    --pending.live;
    // Its key goes on viewing the earlier part's path, which stays, dead, until the batch is taken.
    found->second = index;
  }
  pending.events.push_back(std::move(event));
  pending.dead.push_back(false);
  ++pending.live;
  if (!alone && earlier == index) pending.indexByPath.emplace(pending.events.back().path, index);
}

bool isDue(const Pending &pending, Clock::time_point now) {
  return pending.live != 0 && pending.due && *pending.due <= now;
}

Batch takeBatch(Pending &pending) {
  Batch batch;
  batch.highestId = pending.highestId;
  batch.events.reserve(pending.live);
  for (size_t i = 0; i < pending.events.size(); ++i)
    if (!pending.dead[i]) batch.events.push_back(std::move(pending.events[i]));
  pending.indexByPath.clear();
  pending.events.clear();
  pending.dead.clear();
  pending.live = 0;
  pending.highestId = 0;
  pending.due.reset();
  return batch;
}

}  // namespace fsevents
