/*
 * Issues one id per call; a spare left by a renamed change is cleared first, so it serves the next
 * call or none.
 */
#include "change_ids.h"

#include "event_ids.h"

namespace fsevents {

FSEventStreamEventId ChangeIds::idFor(FSEventStreamEventFlags flags) {
  std::optional<FSEventStreamEventId> spare = spare_;
  spare_.reset();
  if (spare && lastIdIssuedHere() == *spare) return *spare;
  if ((flags & kFSEventStreamEventFlagItemRenamed) == 0) return nextEventId();
  const FSEventStreamEventId first = nextEventIds(2);
  spare_ = first + 1;
  return first;
}

}  // namespace fsevents
