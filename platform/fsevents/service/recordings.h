// What history keeps of the changes the service delivers: each one in this process's journal
// and, with a store, in the store, for the roots the store records (each with the exclusions it
// records it with); snapshots of those roots when a stream stops, lets go of them, or the process
// exits; and the heartbeat that tells the store how far a killed process recorded.
#ifndef FSEVENTS_STANDIN_RECORDINGS_H
#define FSEVENTS_STANDIN_RECORDINGS_H

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "event_store.h"
#include "interest.h"
#include "service_command.h"
#include "service_loop.h"

namespace fsevents {

class Stream;

class Recordings {
 public:
  // `store`: none, when history lives in this process's journal only. `mountPoints`: the mount
  // table as the service last read it.
  Recordings(ServiceLoop &loop, EventStore *store, const std::set<std::string> &mountPoints)
      : loop_(loop), store_(store), mountPoints_(mountPoints) {}

  void recordChange(dev_t device, const std::string &path, FSEventStreamEventFlags flags, uint64_t inode,
                    FSEventStreamEventId id);
  // A fault about a folder (a rescan, a loss), kept with a new id.
  void recordFault(const std::string &folder, FSEventStreamEventFlags flags);

  void beginRecording(const WatchedRoot &root);
  void endRecording(const WatchedRoot &root);
  // The root is let go of; `unwatch` runs once its snapshot is written (at once without a store),
  // and until then it stays watched and recorded: the snapshot then stands for the time after.
  void letGo(const WatchedRoot &root, std::function<void()> unwatch);
  bool lingering() const { return !lingering_.empty(); }

  void snapshotRoots(const Stream &stream);
  // The process is exiting: `command` completes once every recorded root is snapshotted.
  void snapshotForExit(const std::shared_ptr<Command> &command);

  void beat();
  std::optional<ServiceClock::time_point> nextBeat() const;

 private:
  struct Recorded {
    WatchedRoot root;
    std::vector<std::string> exclusions;
  };

  ServiceLoop &loop_;
  EventStore *const store_;
  const std::set<std::string> &mountPoints_;
  std::vector<Recorded> recorded_;
  // Roots no stream wants any more, recorded until their last snapshot is written.
  std::vector<WatchedRoot> lingering_;
  ServiceClock::time_point nextBeat_{};
};

}  // namespace fsevents

#endif
