// The questions the events service answers without a stream, from this process's journal.
#include <CoreServices/FSEvents.h>

#include <unistd.h>

#include "devices.h"
#include "event_ids.h"
#include "journal.h"

extern "C" {

FSEventStreamEventId FSEventsGetCurrentEventId(void) { return fsevents::currentEventId(); }

CFUUIDRef FSEventsCopyUUIDForDevice(dev_t dev) {
  // A device that no mounted file system has keeps no store.
  if (!fsevents::mountPointOf(dev)) return nullptr;
  return CFUUIDCreateFromUUIDBytes(nullptr, fsevents::Journal::instance().uuid(dev));
}

FSEventStreamEventId FSEventsGetLastEventIdForDeviceBeforeTime(dev_t dev, CFAbsoluteTime time) {
  return fsevents::Journal::instance().lastIdBefore(dev, time);
}

Boolean FSEventsPurgeEventsForDeviceUpToEventId(dev_t dev, FSEventStreamEventId eventId) {
  if (geteuid() != 0) return false;
  fsevents::Journal::instance().purge(dev, eventId);
  return true;
}

}  // extern "C"
