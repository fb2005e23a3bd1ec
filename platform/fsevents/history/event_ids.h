// One counter for the process. It starts at the microseconds since 2001-01-01, so a later
// process starts above an earlier one, and only rises. The event store may hand it a counter
// shared with the other processes that use the same store.
#ifndef FSEVENTS_STANDIN_EVENT_IDS_H
#define FSEVENTS_STANDIN_EVENT_IDS_H

#include <CoreServices/FSEvents.h>

#include <atomic>

#include "testable.h"

namespace fsevents {

FSEVENTS_TESTABLE FSEventStreamEventId nextEventId();
// `count` consecutive ids at once (no other process's id between them); returns the first.
FSEVENTS_TESTABLE FSEventStreamEventId nextEventIds(unsigned count);
// The last id this process took (the last of a block of several); 0 before any.
FSEventStreamEventId lastIdIssuedHere();
// The most recent id issued.
FSEVENTS_TESTABLE FSEventStreamEventId currentEventId();
// The microseconds since 2001-01-01: where a fresh counter starts.
FSEventStreamEventId clockEventId();
// Raises the counter in use to at least `floor`; other processes may raise it at the same time.
void raiseEventIds(FSEventStreamEventId floor);
// Issues ids from `shared` (a counter that other processes use too), raised to every id issued
// so far. Call it only while no other thread issues ids.
void useSharedEventIds(std::atomic<FSEventStreamEventId> &shared);

}  // namespace fsevents

#endif
