// Start, Stop and the flushes: one service call each on the instance's stream.
#include "fsevents/members.h"
#include "fsevents/stream_guard.h"

RBBoolean rbFSEventStreamStart(REALobject instance) {
  FSEventsInstanceData *data = ConstructedInstanceData(instance);
  if (!data) return false;
  if (!FSEventStreamStart(data->stream)) return false;
  // Set only after the service accepts the start; a refused start leaves the field as it was.
  data->running = true;
  return true;
}

void rbFSEventStreamStop(REALobject instance) {
  if (FSEventsInstanceData *data = ConstructedInstanceData(instance)) {
    FSEventStreamStop(data->stream);
    // With the field cleared, a later tear-down doesn't stop the stream a second time.
    data->running = false;
  }
}

void rbFSEventStreamFlushSync(REALobject instance) {
  if (FSEventsInstanceData *data = ConstructedInstanceData(instance)) FSEventStreamFlushSync(data->stream);
}

// Without a stream the 0 comes back after the guard has raised its exception.
uint64_t rbFSEventStreamFlushAsync(REALobject instance) {
  FSEventsInstanceData *data = ConstructedInstanceData(instance);
  return data ? FSEventStreamFlushAsync(data->stream) : 0;
}
