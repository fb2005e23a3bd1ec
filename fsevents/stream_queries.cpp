// What the service says of the instance's stream.
#include "convert/cfstring_to_rbstring.h"
#include "convert/string_arrays.h"
#include "fsevents/device_number.h"
#include "fsevents/members.h"
#include "fsevents/stream_guard.h"

REALstring rbFSEventStreamCopyDescription(REALobject instance) {
  FSEventsInstanceData *data = ConstructedInstanceData(instance);
  if (!data) return nullptr;
  // Copy in the service's name means the caller owns the string, so it is released after the
  // conversion to a host string.
  CFStringRef description = FSEventStreamCopyDescription(data->stream);
  if (!description) return nullptr;
  REALstring result = CFString2RBString(description);
  CFRelease(description);
  return result;
}

void rbFSEventStreamShow(REALobject instance) {
  if (FSEventsInstanceData *data = ConstructedInstanceData(instance)) FSEventStreamShow(data->stream);
}

REALarrayString rbFSEventStreamCopyPathsBeingWatched(REALobject instance) {
  FSEventsInstanceData *data = ConstructedInstanceData(instance);
  if (!data) return nullptr;
  // An upper bound of -1 makes an empty array. It is returned even when the service gives no path
  // list, so nil is left for an instance without a stream.
  REALarrayString result = REALCreateArray(kREALArrayTypeString, -1);
  if (CFArrayRef paths = FSEventStreamCopyPathsBeingWatched(data->stream)) {
    AddStringArray(result, paths);
    CFRelease(paths);
  }
  return result;
}

RBInteger rbFSEventStreamGetDeviceBeingWatched(REALobject instance) {
  FSEventsInstanceData *data = ConstructedInstanceData(instance);
  // The service's device number is converted back to the host's form, the reverse of what stream
  // creation does. The 0 follows an exception from the guard.
  return data ? HostDeviceNumber(FSEventStreamGetDeviceBeingWatched(data->stream)) : 0;
}

uint64_t rbFSEventStreamGetLatestEventId(REALobject instance) {
  FSEventsInstanceData *data = ConstructedInstanceData(instance);
  // The service is asked on each call; no copy of the identifier is kept in the instance data.
  return data ? FSEventStreamGetLatestEventId(data->stream) : 0;
}
