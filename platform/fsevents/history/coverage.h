// The periods in which this process watched each root: a replay that reaches into a period its
// journal did not record must tell the client to rescan, never leave it with a silent gap.
#ifndef FSEVENTS_STANDIN_COVERAGE_H
#define FSEVENTS_STANDIN_COVERAGE_H

#include <CoreServices/FSEvents.h>

#include <string>
#include <vector>

#include "interest.h"

namespace fsevents {

// The process's own, like its journal: it outlives the service thread, and only that thread (one
// at a time) touches it.
class Coverage {
 public:
  static Coverage &instance();

  // Ids carry no time: a period begins and ends at an id of its own, so that a time in which
  // nothing watched lies between two ids even when no change was recorded in it.
  // From the change after `from`, changes under `root` are recorded.
  void begin(const WatchedRoot &root, FSEventStreamEventId from);
  // Up to `to`; the period of an equal root begun earliest and still open ends.
  void end(const WatchedRoot &root, FSEventStreamEventId to);
  // Whether every change under `path` with an id above `since`, up to `upTo`, was recorded.
  bool complete(const std::string &path, FSEventStreamEventId since, FSEventStreamEventId upTo) const;

 private:
  struct Period {
    WatchedRoot root;
    FSEventStreamEventId from;
    FSEventStreamEventId to;
    bool open;
  };
  std::vector<Period> periods_;
};

}  // namespace fsevents

#endif
