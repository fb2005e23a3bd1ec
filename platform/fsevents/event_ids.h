// One counter for the process. It starts at the microseconds since 2001-01-01, so a later
// process starts above an earlier one, and only rises.
#ifndef FSEVENTS_STANDIN_EVENT_IDS_H
#define FSEVENTS_STANDIN_EVENT_IDS_H

#include <CoreServices/FSEvents.h>

namespace fsevents {

FSEventStreamEventId nextEventId();
// The most recent id issued.
FSEventStreamEventId currentEventId();

}  // namespace fsevents

#endif
