#include "fsevents/stream_installation.h"

#include "diag/exceptions.h"
#include "fsevents/device_number.h"
#include "fsevents/instance_data.h"
#include "fsevents/members.h"
#include "fsevents/stream_teardown.h"

namespace {

// Every stream hands its paths over as CFStrings; the callback relies on it.
FSEventStreamCreateFlags CreateFlags(RBInteger hostFlags) {
  return static_cast<uint32_t>(hostFlags) | kFSEventStreamCreateFlagUseCFTypes;
}

FSEventStreamRef CreateStream(REALobject instance, CFArrayRef paths, const StreamRequest &request) {
  // The stream holds the instance without a reference: the destructor takes the stream down first.
  FSEventStreamContext context = {0, instance, nullptr, nullptr, nullptr};
  if (request.relativeToDevice)
    return FSEventStreamCreateRelativeToDevice(nullptr, FSEventsTQW_Callback, &context,
                                               ServiceDeviceNumber(request.deviceToWatch), paths,
                                               request.sinceWhen, request.latency, CreateFlags(request.flags));
  return FSEventStreamCreate(nullptr, FSEventsTQW_Callback, &context, paths, request.sinceWhen, request.latency,
                             CreateFlags(request.flags));
}

}  // namespace

void InstallStream(REALobject instance, CFArrayRef paths, const StreamRequest &request) {
  FSEventsInstanceData *data = InstanceData(instance);
  if (data->stream) TearDownStream(instance);
  if (paths) {
    data->stream = CreateStream(instance, paths, request);
    CFRelease(paths);
  }
  if (data->stream)
    FSEventStreamScheduleWithRunLoop(data->stream, request.runLoop, kCFRunLoopCommonModes);
  else
    RaiseException("UnsupportedOperationException", "Failed to initialize FSEvents stream.");
}
