// The mount table as the service last read it, and what a change to it means: a Mount or Unmount
// for the streams whose roots cover the place, the store told, and whatever either back end
// watches at a place mounted over or uncovered looked at again.
#ifndef FSEVENTS_STANDIN_MOUNTS_H
#define FSEVENTS_STANDIN_MOUNTS_H

#include <set>
#include <string>
#include <vector>

#include <CoreServices/FSEvents.h>

namespace fsevents {

class EventStore;
class FanotifyBackend;
class InotifyTree;
class Replays;
class Stream;

class Mounts {
 public:
  Mounts(const std::vector<Stream *> &streams, Replays &replays, InotifyTree &tree, FanotifyBackend &fanotify,
         EventStore *store);

  const std::set<std::string> &points() const { return points_; }
  // The mount table signalled a change: read it again.
  void changed();

 private:
  void tell(const std::string &point, FSEventStreamEventFlags flag);

  const std::vector<Stream *> &streams_;
  Replays &replays_;
  InotifyTree &tree_;
  FanotifyBackend &fanotify_;
  EventStore *const store_;
  std::set<std::string> points_;
};

}  // namespace fsevents

#endif
