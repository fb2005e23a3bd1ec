// Routing between the two back ends: which one watches each root of a starting stream, and, for
// what either reports, the streams whose roots that back end serves. Where both report the same
// change (a folder inotify watches under a root fanotify marks), history keeps one copy.
#ifndef FSEVENTS_STANDIN_BACKEND_ROUTING_H
#define FSEVENTS_STANDIN_BACKEND_ROUTING_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "backend_sink.h"
#include "change_ids.h"
#include "service_command.h"

namespace fsevents {

class EventStore;
class FanotifyBackend;
class InotifyTree;
class Recordings;
class Replays;
class Stream;

class BackendRouting final : public BackendEvents {
 public:
  BackendRouting(const std::vector<Stream *> &streams, Replays &replays, Recordings &recordings, InotifyTree &tree,
                 FanotifyBackend &fanotify, EventStore *store);

  // Each root's back end, as the start asked; the fanotify roots are watched once this returns.
  bool chooseBackends(Stream &stream, const Command &command);
  // Whether some stream wants file ids changed: both back ends are told.
  void noteFileIdsWanted();

  void changed(Backend from, const Change &change) override;
  void mustRescan(Backend from, const std::string &folder) override;
  void rootChanged(Backend from, const std::string &path) override;
  void lost(Backend from, FSEventStreamEventFlags dropFlag) override;

 private:
  // Whether history (the journal, the store) takes this back end's copy of the change: where
  // both back ends report it, it is kept once, as fanotify told it.
  bool historyTakesCopyFrom(Backend from, const Change &change) const;
  void offerChange(Stream &stream, Backend from, const Change &change, FSEventStreamEventId id, bool own,
                   bool recorded);

  const std::vector<Stream *> &streams_;
  Replays &replays_;
  Recordings &recordings_;
  InotifyTree &tree_;
  FanotifyBackend &fanotify_;
  EventStore *const store_;
  const pid_t pid_;
  ChangeIds changeIds_;
};

}  // namespace fsevents

#endif
