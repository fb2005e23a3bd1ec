/*
 * Gathers a stream's events into one batch and decides when it is due. coalesce adds an event and
 * sets the due time when the batch was empty, isDue tests that time, and takeBatch hands over the
 * live events and resets the rest.
 */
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
  if (pending.live == 0) {
    // With a latency of 1 s and the last event at 10.0, an event at 11.5 is due at once under
    // noDefer, one at 10.8 at 11.8. Later events do not move the time.
    const bool quiet = !pending.lastEventAt || now - *pending.lastEventAt > timing.latency;
    pending.due = timing.noDefer && quiet ? now : now + timing.latency;
  }
  pending.lastEventAt = now;
  pending.batch.highestId = std::max(pending.batch.highestId, event.id);

  const bool alone = standsAlone(event.flags);
  auto found = alone ? pending.indexByPath.end() : pending.indexByPath.find(event.path);
  if (found != pending.indexByPath.end()) {
    Event &earlier = pending.batch.events[found->second];
    event.flags |= earlier.flags;
    if (event.inode == 0) event.inode = earlier.inode;
    // The earlier entry is only marked dead, since erasing it would shift the positions in
    // indexByPath. The merged event goes to the end with its newer id.
    pending.dead[found->second] = true;
    --pending.live;
    found->second = pending.batch.events.size();
  } else if (!alone) {
    pending.indexByPath.emplace(event.path, pending.batch.events.size());
  }
  pending.batch.events.push_back(std::move(event));
  pending.dead.push_back(false);
  ++pending.live;
  return pending;
}

bool isDue(const Pending &pending, Clock::time_point now) {
  return pending.live != 0 && pending.due && *pending.due <= now;
}

Batch takeBatch(Pending &pending) {
  Batch batch;
  batch.highestId = pending.batch.highestId;
  batch.events.reserve(pending.live);
  for (size_t i = 0; i < pending.batch.events.size(); ++i)
    if (!pending.dead[i]) batch.events.push_back(std::move(pending.batch.events[i]));
  pending.batch = Batch{};
  pending.dead.clear();
  pending.live = 0;
  pending.indexByPath.clear();
  pending.due.reset();
  return batch;
}

}  // namespace fsevents
