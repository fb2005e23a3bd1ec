#include "fsevents/stream_teardown.h"

#include "fsevents/batch_delivery.h"
#include "fsevents/instance_data.h"

void TearDownStream(REALobject instance) {
  BatchDelivery::EndDeliveriesTo(instance);
  FSEventsInstanceData *data = InstanceData(instance);
  if (FSEventStreamRef stream = data->stream) {
    if (data->running) {
      FSEventStreamStop(stream);
      data->running = false;
    }
    FSEventStreamUnscheduleFromRunLoop(stream, CFRunLoopGetMain(), kCFRunLoopCommonModes);
    // Invalidation also takes the stream off the constructing thread's run loop, which the line above
    // does not name, and waits for a callback running there.
    FSEventStreamInvalidate(stream);
    FSEventStreamRelease(stream);
    data->stream = nullptr;
  }
  if (data->exclusionPaths) {
    CFRelease(data->exclusionPaths);
    data->exclusionPaths = nullptr;
  }
}
