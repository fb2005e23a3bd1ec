#include "fsevents/stream_teardown.h"

#include "fsevents/instance_data.h"
#include "fsevents/stream_context.h"

void TearDownStream(REALobject instance) {
  FSEventsInstanceData *data = InstanceData(instance);
  if (FSEventStreamRef stream = data->stream) {
    if (data->running) {
      FSEventStreamStop(stream);
      data->running = false;
    }
    FSEventStreamUnscheduleFromRunLoop(stream, CFRunLoopGetMain(), kCFRunLoopCommonModes);
    void *context = DetachStreamContext(stream);
    // Invalidation also takes the stream off the constructing thread's run loop, which the line
    // above does not name; it does not wait for a callback running there.
    FSEventStreamInvalidate(stream);
    FSEventStreamRelease(stream);
    // A delivery on another thread still reads the field and calls the handler with the instance.
    AwaitStreamDeliveries(context);
    data->stream = nullptr;
  }
  if (data->exclusionPaths) {
    CFRelease(data->exclusionPaths);
    data->exclusionPaths = nullptr;
  }
}
