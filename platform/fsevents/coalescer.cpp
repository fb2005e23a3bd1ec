#include "coalescer.h"

#include <algorithm>

namespace fsevents {
namespace {

// Markers stand on their own: merging them would move or hide them.
bool standsAlone(FSEventStreamEventFlags flags) {
  return flags & (kFSEventStreamEventFlagRootChanged | kFSEventStreamEventFlagHistoryDone);
}

}  // namespace

Pending coalesce(Pending pending, Event event, Clock::time_point now, const Timing &timing) {
  if (pending.batch.events.empty()) {
    const bool quiet = !pending.lastEventAt || now - *pending.lastEventAt > timing.latency;
    pending.due = timing.noDefer && quiet ? now : now + timing.latency;
  }
  pending.lastEventAt = now;
  pending.batch.highestId = std::max(pending.batch.highestId, event.id);

  auto found = standsAlone(event.flags) ? pending.indexByPath.end() : pending.indexByPath.find(event.path);
  if (found == pending.indexByPath.end()) {
    if (!standsAlone(event.flags)) pending.indexByPath.emplace(event.path, pending.batch.events.size());
    pending.batch.events.push_back(std::move(event));
    return pending;
  }
  Event &merged = pending.batch.events[found->second];
  merged.flags |= event.flags;
  if (event.inode != 0) merged.inode = event.inode;
  return pending;
}

bool isDue(const Pending &pending, Clock::time_point now) {
  return !pending.batch.events.empty() && pending.due && *pending.due <= now;
}

Batch takeBatch(Pending &pending) {
  Batch batch = std::move(pending.batch);
  pending.batch = Batch{};
  pending.indexByPath.clear();
  pending.due.reset();
  return batch;
}

}  // namespace fsevents
