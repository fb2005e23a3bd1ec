// A stream's pending batch: events merged by path (flags OR'd, order of first sight) and the
// time the batch is due. A pure function of (pending, new event, clock), so it is tested as a
// table with a fake clock.
#ifndef FSEVENTS_STANDIN_COALESCER_H
#define FSEVENTS_STANDIN_COALESCER_H

#include <CoreServices/FSEvents.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "testable.h"

namespace fsevents {

using Clock = std::chrono::steady_clock;

struct Event {
  std::string path;
  FSEventStreamEventFlags flags;
  // Of the first occurrence, so ids rise through the batch in its order.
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
  Batch batch;
  std::unordered_map<std::string, size_t> indexByPath;
  std::optional<Clock::time_point> due;
  std::optional<Clock::time_point> lastEventAt;
};

struct Timing {
  Clock::duration latency;
  // Leading edge: after a quiet spell longer than the latency, the next event is due at once.
  bool noDefer;
};

FSEVENTS_TESTABLE Pending coalesce(Pending pending, Event event, Clock::time_point now, const Timing &timing);
FSEVENTS_TESTABLE bool isDue(const Pending &pending, Clock::time_point now);
// The batch, leaving the pending side empty (its quiet-spell clock kept).
FSEVENTS_TESTABLE Batch takeBatch(Pending &pending);

}  // namespace fsevents

#endif
