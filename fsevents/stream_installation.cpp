/*
 * Creates an instance's event stream, stores it and schedules it on the requested run loop, or
 * raises a host exception when no stream results. A stream from an earlier construction is taken
 * down first. The context record made before the stream is either attached to it for tear-down to
 * find or discarded, so it doesn't outlive a failed creation.
 */
#include "fsevents/stream_installation.h"

#include "diag/exceptions.h"
#include "fsevents/device_number.h"
#include "fsevents/instance_data.h"
#include "fsevents/members.h"
#include "fsevents/stream_context.h"
#include "fsevents/stream_teardown.h"

namespace {

// Every stream hands its paths over as CFStrings; the callback relies on it.
FSEventStreamCreateFlags CreateFlags(RBInteger hostFlags) {
  // The cast keeps the low 32 bits, and the OR adds 1 to whatever the program chose: 18 (2 + 16)
  // becomes 19, while 19 stays 19.
  return static_cast<uint32_t>(hostFlags) | kFSEventStreamCreateFlagUseCFTypes;
}

FSEventStreamRef CreateWithContext(FSEventStreamContext &context, CFArrayRef paths, const StreamRequest &request) {
  // `deviceToWatch` is read only on this branch; other streams ignore it.
  if (request.relativeToDevice)
    return FSEventStreamCreateRelativeToDevice(nullptr, FSEventsTQW_Callback, &context,
                                               ServiceDeviceNumber(request.deviceToWatch), paths,
                                               request.sinceWhen, request.latency, CreateFlags(request.flags));
  return FSEventStreamCreate(nullptr, FSEventsTQW_Callback, &context, paths, request.sinceWhen, request.latency,
                             CreateFlags(request.flags));
}

// The stream holds the instance without a reference: the destructor takes the stream down first.
FSEventStreamRef CreateStream(REALobject instance, CFArrayRef paths, const StreamRequest &request) {
  // The record starts with one holder, the plug-in, and the service adds its own during creation.
  // If creation fails, discarding drops the plug-in's hold.
  FSEventStreamContext context = NewStreamContext(instance);
  if (!context.info) return nullptr;
  FSEventStreamRef stream = CreateWithContext(context, paths, request);
  if (stream)
    AttachStreamContext(context.info, stream);
  else
    DiscardStreamContext(context.info);
  return stream;
}

}  // namespace

void InstallStream(REALobject instance, CFArrayRef paths, const StreamRequest &request) {
  FSEventsInstanceData *data = InstanceData(instance);
  // Must come before the field is overwritten, as tear-down finds the old stream through it. It
  // also clears the instance's exclusion list.
  if (data->stream) TearDownStream(instance);
  if (paths) {
    data->stream = CreateStream(instance, paths, request);
    CFRelease(paths);
  }
  // Also reached with null `paths`: the field is null by then, so the exception is raised.
  // Scheduling alone delivers nothing; events need a later Start.
  if (data->stream)
    FSEventStreamScheduleWithRunLoop(data->stream, request.runLoop, kCFRunLoopCommonModes);
  else
    RaiseException("UnsupportedOperationException", "Failed to initialize FSEvents stream.");
}
