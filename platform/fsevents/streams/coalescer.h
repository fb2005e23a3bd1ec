// A stream's pending batch: events merged by path (flags OR'd) and the time the batch is due. A
// merged event takes the id and the place of its latest part: ids rise through the batch, a
// rename's halves stay side by side, and a client that resumes from the id of any event it was
// given is given none of that event again. Two renames of one item stay two events. A pure function of (pending, new
// event, clock), so it is tested as a table with a fake clock.
#ifndef FSEVENTS_STANDIN_COALESCER_H
#define FSEVENTS_STANDIN_COALESCER_H

#include <CoreServices/FSEvents.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "testable.h"

namespace fsevents {

using Clock = std::chrono::steady_clock;

struct Event {
  std::string path;
  FSEventStreamEventFlags flags;
  FSEventStreamEventId id;
  // 0 when unknown.
  uint64_t inode;
};

struct Batch {
  std::vector<Event> events;
  // The highest id merged into the batch, the stream's latest id once it is delivered.
  FSEventStreamEventId highestId = 0;
};

struct Pending {
  // Events in order; one that a later part of its path merged into is left dead in its place. A
  // deque, so the paths that index them never move.
  std::deque<Event> events;
  std::vector<bool> dead;
  size_t live = 0;
  FSEventStreamEventId highestId = 0;
  std::unordered_map<std::string_view, size_t> indexByPath;
  std::optional<Clock::time_point> due;
  std::optional<Clock::time_point> lastEventAt;
};

struct Timing {
  Clock::duration latency;
  // Leading edge: after a quiet spell longer than the latency, the next event is due at once.
  bool noDefer;
  // Events name items, whose renames stay apart; a folder-level stream's merge everything of a
  // folder.
  bool itemLevel;
};

FSEVENTS_TESTABLE void coalesce(Pending &pending, Event event, Clock::time_point now, const Timing &timing);
FSEVENTS_TESTABLE bool isDue(const Pending &pending, Clock::time_point now);
// The batch (live events only), leaving the pending side empty (its quiet-spell clock kept).
FSEVENTS_TESTABLE Batch takeBatch(Pending &pending);

}  // namespace fsevents

#endif
