// The reasoning of a replay, apart from the disk: which ids a root's recorded history covers,
// and which stored events are one change recorded by several processes.
#ifndef FSEVENTS_STANDIN_STORE_REPLAY_RULES_H
#define FSEVENTS_STANDIN_STORE_REPLAY_RULES_H

#include <CoreServices/FSEvents.h>

#include <cstdint>
#include <string>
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

}  // namespace fsevents

#endif
