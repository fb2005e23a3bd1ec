/*
 * Decides which back end watches each root of a stream, then routes what the back ends report to
 * the streams and the history. A change to the store's own files is dropped; any other gets an id,
 * is recorded if history takes this copy, and is offered to the streams that this back end serves
 * at that path. Rescans, root changes and losses are matched to the reporting back end too.
 * scope.backends runs parallel to scope.roots, so chooseBackends must fill it before reports are
 * routed.
 */
#include "backend_routing.h"

#include <unistd.h>

#include <algorithm>

#include "devices.h"
#include "event_ids.h"
#include "event_store.h"
#include "fanotify_backend.h"
#include "inotify_tree.h"
#include "log_line.h"
#include "paths.h"
#include "recordings.h"
#include "replays.h"
#include "store_location.h"
#include "stream.h"
#include "watched_roots.h"

namespace fsevents {
namespace {

// A change with process id 0 is never taken as the service's own.
bool ownsChange(const Change &change, pid_t self) { return change.pid != 0 && change.pid == self; }

}  // namespace

BackendRouting::BackendRouting(const std::vector<Stream *> &streams, Replays &replays, Recordings &recordings,
                               InotifyTree &tree, FanotifyBackend &fanotify, EventStore *store)
    : streams_(streams),
      replays_(replays),
      recordings_(recordings),
      tree_(tree),
      fanotify_(fanotify),
      store_(store),
      pid_(getpid()) {}

bool BackendRouting::chooseBackends(Stream &stream, const Command &command) {
  StreamScope &scope = stream.scope();
  // With inotify set for each root first, the loop below only has to overwrite those that fanotify
  // accepts.
  scope.backends.assign(scope.roots.size(), Backend::kInotify);
  if (!command.backend) {
    logLine("FSEventStreamStart: FSEVENTS_BACKEND is \"%s\"; it must be auto, inotify or fanotify",
            command.backendGiven.c_str());
    return false;
  }
  if (*command.backend != BackendChoice::kInotify) {
    const std::vector<WatchedRoot> roots = watchedRoots(stream);
    // One index serves both lists, so watchedRoots must keep the order and number of scope.roots.
    for (size_t i = 0; i < roots.size(); ++i) {
      std::optional<std::string> refusal = fanotify_.add(roots[i]);
      if (!refusal) {
        scope.backends[i] = Backend::kFanotify;
        debugLine("\"%s\" is watched with fanotify", roots[i].path.c_str());
      } else if (*command.backend == BackendChoice::kAuto) {
        debugLine("\"%s\" is watched with inotify: %s", roots[i].path.c_str(), refusal->c_str());
      } else {
        logLine("FSEventStreamStart: cannot watch \"%s\" with fanotify: %s", roots[i].path.c_str(), refusal->c_str());
        // None of the stream is watched.
        for (size_t j = 0; j < i; ++j)
          if (scope.backends[j] == Backend::kFanotify) fanotify_.remove(roots[j]);
        return false;
      }
    }
  }
  stream.setBackends(scope.backends);
  return true;
}

// The back ends are shared, so one stream that wants extended data turns file ids on for both; the
// answer has to be worked out again when the set of streams changes.
void BackendRouting::noteFileIdsWanted() {
  const bool wanted = std::any_of(streams_.begin(), streams_.end(), [](const Stream *stream) {
    return stream->setup().flags & kFSEventStreamCreateFlagUseExtendedData;
  });
  tree_.setFileIdsWanted(wanted);
  fanotify_.setFileIdsWanted(wanted);
}

// Both back ends may report the same item, and history should hold it once. Fanotify's copy is
// always taken, inotify's only where fanotify does not cover the parent folder: with /a on
// fanotify and /a/b on inotify, inotify's report of /a/b/c is not recorded.
bool BackendRouting::historyTakesCopyFrom(Backend from, const Change &change) const {
  return from == Backend::kFanotify || fanotify_.interest().empty() ||
         !fanotify_.interest().inTree(parentOf(change.path), change.device);
}

void BackendRouting::changed(Backend from, const Change &change) {
  // The store's own writing is the service's bookkeeping, not news: told and recorded, it would
  // be written again, without end, for a stream on a folder above the store. Only its files are
  // that: a store folder at or above a root holds the user's own changes too.
  if (store_ && isStoreFile(*store_->folder(), change.path)) return;
  // History and streams get the same id, so a replayed event agrees with the live one.
  const FSEventStreamEventId id = changeIds_.idFor(change.flags);
  const dev_t device = change.device != 0 ? change.device : deviceOf(change.path);
  // History keeps no process: what a replay gives carries no OwnEvent.
  const bool recorded = historyTakesCopyFrom(from, change);
  if (recorded) recordings_.recordChange(device, change.path, change.flags, change.inode, id);
  const bool own = ownsChange(change, pid_);
  for (Stream *stream : streams_) offerChange(*stream, from, change, id, own, recorded);
}

void BackendRouting::offerChange(Stream &stream, Backend from, const Change &change, FSEventStreamEventId id, bool own,
                                 bool recorded) {
  const FSEventStreamCreateFlags flags = stream.setup().flags;
  if (own && (flags & kFSEventStreamCreateFlagIgnoreSelf)) return;
  // Taking a change only from the back end that serves its path keeps one that both report from
  // reaching the stream twice.
  if (!stream.scope().servedBy(change.path, from)) return;
  std::optional<std::string> path = stream.scope().changePath(change.path);
  const FSEventStreamEventFlags marked =
      own && (flags & kFSEventStreamCreateFlagMarkSelf) ? kFSEventStreamEventFlagOwnEvent : 0;
  // The own-event mark is added here, for this stream alone; a change the scope gives no path for
  // is not offered.
  if (path) replays_.offer(stream, {std::move(*path), change.flags | marked, id, change.inode}, recorded);
}

// History takes the fault from either back end, but a stream only from the one serving the folder.
// Each event offered gets an id of its own, unlike a change.
void BackendRouting::mustRescan(Backend from, const std::string &folder) {
  recordings_.recordFault(folder, kFSEventStreamEventFlagMustScanSubDirs);
  for (Stream *stream : streams_)
    if (stream->scope().sees(folder) && stream->scope().servedBy(folder, from))
      replays_.offer(*stream,
                     {stream->scope().folderPath(folder), kFSEventStreamEventFlagMustScanSubDirs, nextEventId(), 0},
                     false);
}

// A root is affected when it is the changed path or lies below it, so renaming /a concerns a root
// /a/b. The event carries the path as the stream was given it, and id 0, since it stands for no
// entry in the history.
void BackendRouting::rootChanged(Backend from, const std::string &path) {
  for (Stream *stream : streams_) {
    if (!stream->wantsRootChanges()) continue;
    const StreamScope &scope = stream->scope();
    for (size_t i = 0; i < scope.roots.size(); ++i)
      if (scope.backends[i] == from && isAtOrUnder(scope.roots[i], path))
        replays_.offer(*stream, {stream->setup().paths[i], kFSEventStreamEventFlagRootChanged, 0, 0}, false);
  }
}

// A loss does not say which folders it touched, so each root watched through that back end is
// marked for a rescan, in the history and in the streams. A stream with two roots on inotify and
// one on fanotify gets two events when inotify loses records.
void BackendRouting::lost(Backend from, FSEventStreamEventFlags dropFlag) {
  const Interest &watched = from == Backend::kInotify ? tree_.interest() : fanotify_.interest();
  for (const WatchedRoot &root : watched.roots())
    recordings_.recordFault(root.path, kFSEventStreamEventFlagMustScanSubDirs | dropFlag);
  for (Stream *stream : streams_) {
    const StreamScope &scope = stream->scope();
    for (size_t i = 0; i < scope.roots.size(); ++i)
      if (scope.backends[i] == from)
        replays_.offer(
            *stream,
            {scope.folderPath(scope.roots[i]), kFSEventStreamEventFlagMustScanSubDirs | dropFlag, nextEventId(), 0},
            false);
  }
}

}  // namespace fsevents
