// Class-level questions to the events service, asked without a stream.
#include "fsevents/device_number.h"
#include "fsevents/members.h"
#include "fsevents/memoryblock.h"

RBBoolean Available() { return true; }

uint64_t getkFSEventStreamEventIdSinceNow() { return kFSEventStreamEventIdSinceNow; }

uint64_t rbFSEventsGetCurrentEventId() { return FSEventsGetCurrentEventId(); }

// The host's integer goes through ServiceDeviceNumber before the service sees it, as in the other
// calls that take a device.
RBBoolean rbFSEventsPurgeEventsForDeviceUpToEventId(RBInteger deviceID, uint64_t eventID) {
  return FSEventsPurgeEventsForDeviceUpToEventId(ServiceDeviceNumber(deviceID), eventID);
}

uint64_t rbFSEventsGetLastEventIdForDeviceBeforeTime(RBInteger deviceID, double theTime) {
  return FSEventsGetLastEventIdForDeviceBeforeTime(ServiceDeviceNumber(deviceID), theTime);
}

REALobject rbFSEventsCopyUUIDForDevice(RBInteger deviceID) {
  CFUUIDRef uuid = FSEventsCopyUUIDForDevice(ServiceDeviceNumber(deviceID));
  // No UUID for the device is an ordinary answer: the program gets nil and no exception is raised
  // here.
  if (!uuid) return nullptr;
  CFUUIDBytes bytes = CFUUIDGetUUIDBytes(uuid);
  // `bytes` is a 16-byte copy on the stack. The UUID is released whether or not a block could be
  // had.
  REALobject block = REALBuildMemoryblock(&bytes, sizeof bytes);
  CFRelease(uuid);
  return block;
}
