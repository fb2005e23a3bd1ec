/*
 * Finds what was mounted or unmounted by comparing a fresh set of mount points with the one kept
 * from the last read. Streams are told of each difference first, then the store, and last the back
 * ends whose watches the place touches.
 */
#include "mounts.h"

#include <algorithm>

#include "devices.h"
#include "event_ids.h"
#include "event_store.h"
#include "fanotify_backend.h"
#include "inotify_tree.h"
#include "replays.h"
#include "stream.h"

namespace fsevents {

Mounts::Mounts(const std::vector<Stream *> &streams, Replays &replays, InotifyTree &tree, FanotifyBackend &fanotify,
               EventStore *store)
    : streams_(streams), replays_(replays), tree_(tree), fanotify_(fanotify), store_(store) {
  std::vector<std::string> points = mountPoints();
  points_ = std::set<std::string>(points.begin(), points.end());
}

void Mounts::changed() {
  std::vector<std::string> points = mountPoints();
  std::set<std::string> now(points.begin(), points.end());
  std::vector<std::string> changedPoints;
  for (const std::string &point : now)
    if (!points_.count(point)) {
      // With /a kept and only /b read, /b is told as a Mount here and /a as an Unmount below.
      tell(point, kFSEventStreamEventFlagMount);
      changedPoints.push_back(point);
    }
  for (const std::string &point : points_)
    if (!now.count(point)) {
      tell(point, kFSEventStreamEventFlagUnmount);
      changedPoints.push_back(point);
    }
  // Assigned in place, so a reference taken earlier through points() sees the new table.
  points_ = std::move(now);
  if (store_) store_->mountsChanged();
  // A folder mounted over is another folder now, and one uncovered is the old one again; only
  // what the streams watch there is looked at again.
  for (const std::string &point : changedPoints)
    if (tree_.interest().inTree(point) || tree_.interest().isAboveRoot(point)) tree_.remount(point);
  const Interest &marked = fanotify_.interest();
  if (std::any_of(changedPoints.begin(), changedPoints.end(),
                  [&](const std::string &point) { return marked.isAtOrUnderRoot(point) || marked.leadsToRoot(point); }))
    fanotify_.mountsChanged();
}

void Mounts::tell(const std::string &point, FSEventStreamEventFlags flag) {
  for (Stream *stream : streams_)
    if (stream->scope().sees(point))
      replays_.offer(*stream, {stream->scope().folderPath(point), flag, nextEventId(), 0}, false);
}

}  // namespace fsevents
