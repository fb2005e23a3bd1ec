// The reasoning of a replay, apart from the disk: which ids a root's recorded history covers,
// and which stored events are one change recorded by several processes.
#ifndef FSEVENTS_STANDIN_STORE_REPLAY_RULES_H
#define FSEVENTS_STANDIN_STORE_REPLAY_RULES_H

#include <CoreServices/FSEvents.h>

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "testable.h"

namespace fsevents {

// The ids above `after` up to and including `upTo`.
struct IdRange {
  FSEventStreamEventId after;
  FSEventStreamEventId upTo;
};

// A process recording a root: every change under it (outside its exclusions) with an id in
// `ids` was stored.
struct RecordingPeriod {
  std::string root;
  std::vector<std::string> exclusions;
  IdRange ids;
};

struct StoredEvent {
  FSEventStreamEventId id;
  CFAbsoluteTime time;
  std::string path;
  FSEventStreamEventFlags flags;
  uint64_t inode;
  // The process session that recorded it.
  int64_t recorder;
};

// Whether the period saw every change under `root` that a replay excluding `exclusions` wants:
// its root is at or above `root`, and each folder it left out is one the replay leaves out too.
FSEVENTS_TESTABLE bool periodCovers(const RecordingPeriod &period, const std::string &root,
                                    const std::vector<std::string> &exclusions);
// The parts of `wanted` that no period covers, in id order.
FSEVENTS_TESTABLE std::vector<IdRange> uncoveredRanges(IdRange wanted, std::vector<IdRange> covered);

// How far apart two processes may see one change.
constexpr CFAbsoluteTime kSameChangeWindow = 5.0;
// The events (in id order) with each change that several processes recorded kept once: an
// event matches an earlier kept one of another process with the same path, flags and inode
// seen within the window, and each kept event stands for at most one event of each other
// process, so a change made twice is replayed twice.
FSEVENTS_TESTABLE std::vector<StoredEvent> withoutDuplicates(std::vector<StoredEvent> events);

// The same rule, one event at a time (in id order), for a replay read in pages: it remembers a
// change only while it may still match, so it holds what the window holds, not the whole replay.
class FSEVENTS_TESTABLE SameChangeFilter {
 public:
  bool keep(const StoredEvent &event);

 private:
  struct Seen {
    FSEventStreamEventId id;
    CFAbsoluteTime time;
  };
  // The kept events of one change by one process, oldest first (those before `first` are out of
  // the window), and for each other process the next of them that has not yet stood for one of
  // its events: they are taken in order, so what each other process has used is a prefix.
  // Positions count from the first ever kept; `erased` of them are gone from `kept`.
  struct Lane {
    int64_t recorder;
    std::vector<Seen> kept;
    size_t erased = 0;
    size_t first = 0;
    std::vector<std::pair<int64_t, size_t>> nextFor;
    void leaveWindow(CFAbsoluteTime now);
    const Seen *available(const StoredEvent &event, size_t &position);
    size_t &nextOf(int64_t other);
  };
  // Most changes are recorded by one process: a lane or two each.
  struct Change {
    std::vector<Lane> lanes;
    CFAbsoluteTime lastSeen = 0;
  };
  void forgetBefore(CFAbsoluteTime time);

  // Per change, by a hash of (path, flags, inode): a flood remembers a few words per change.
  std::unordered_map<uint64_t, Change> recent_;
  // Each change as it was last seen, oldest first, so that those out of the window are let go.
  std::deque<std::pair<CFAbsoluteTime, uint64_t>> seen_;
};

}  // namespace fsevents

#endif
