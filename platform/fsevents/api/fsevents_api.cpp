// The C face of the events service's streams, under Apple's names.
#include <CoreServices/FSEvents.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "cf_text.h"
#include "stream.h"
#include "stream_description.h"

using fsevents::Stream;
using fsevents::streamOf;

namespace {

// Nothing for a NULL or empty array or one holding anything but strings.
std::optional<std::vector<std::string>> pathList(CFArrayRef array, bool emptyAllowed) {
  // A NULL array is refused even where an empty one is allowed, and before CFArrayGetCount, which
  // must not be handed NULL.
  if (array == nullptr) return std::nullopt;
  std::vector<std::string> paths;
  for (CFIndex i = 0, n = CFArrayGetCount(array); i < n; ++i) {
    std::optional<std::string> path = fsevents::bytesOf(CFArrayGetValueAtIndex(array, i));
    // One element without text discards the whole list, so callers get every path in the array's
    // order or nothing at all.
    if (!path) return std::nullopt;
    paths.push_back(std::move(*path));
  }
  if (paths.empty() && !emptyAllowed) return std::nullopt;
  return paths;
}

// Both public create calls end here. Each refusal returns NULL before the Stream and the array
// copy are made, so a failed call leaves nothing to release. The allocator is just recorded in the
// setup: the Stream comes from plain new and the array copy from the default allocator.
FSEventStreamRef create(CFAllocatorRef allocator, FSEventStreamCallback callback, FSEventStreamContext *context,
                        CFArrayRef pathsToWatch, FSEventStreamEventId sinceWhen, CFTimeInterval latency,
                        FSEventStreamCreateFlags flags, bool relativeToDevice, dev_t device) {
  if (callback == nullptr) return nullptr;
  // The struct is copied below in its version 0 layout, so a context that claims another version
  // is turned away first.
  if (context != nullptr && context->version != 0) return nullptr;
  // Extended data reach the callback as CF dictionaries, which need CF types: flags 0x40 alone are
  // refused, 0x41 passes.
  if ((flags & kFSEventStreamCreateFlagUseExtendedData) && !(flags & kFSEventStreamCreateFlagUseCFTypes))
    return nullptr;
  std::optional<std::vector<std::string>> paths = pathList(pathsToWatch, false);
  if (!paths) return nullptr;
  // Copied by value, so the caller's struct may go once this returns; what info points to is still
  // shared. Without a context, every field is zero or null.
  FSEventStreamContext copied =
      context != nullptr ? *context : FSEventStreamContext{0, nullptr, nullptr, nullptr, nullptr};
  // The paths are kept twice: as strings to work with, and as a copy of the caller's array to hand
  // back later. The copy keeps later changes to a mutable array out of the stream.
  Stream *stream = new Stream({allocator, callback, copied, std::move(*paths), CFArrayCreateCopy(nullptr, pathsToWatch),
                               sinceWhen, latency, flags, relativeToDevice, device});
  return fsevents::refOf(stream);
}

}  // namespace

extern "C" {

FSEventStreamRef FSEventStreamCreate(CFAllocatorRef allocator, FSEventStreamCallback callback,
                                     FSEventStreamContext *context, CFArrayRef pathsToWatch,
                                     FSEventStreamEventId sinceWhen, CFTimeInterval latency,
                                     FSEventStreamCreateFlags flags) {
  // Device 0 is a filler here: with relativeToDevice false, FSEventStreamGetDeviceBeingWatched
  // does not read it.
  return create(allocator, callback, context, pathsToWatch, sinceWhen, latency, flags, false, 0);
}

FSEventStreamRef FSEventStreamCreateRelativeToDevice(CFAllocatorRef allocator, FSEventStreamCallback callback,
                                                     FSEventStreamContext *context, dev_t deviceToWatch,
                                                     CFArrayRef pathsToWatchRelativeToDevice,
                                                     FSEventStreamEventId sinceWhen, CFTimeInterval latency,
                                                     FSEventStreamCreateFlags flags) {
  // The paths go on exactly as given, not joined to a mount point; the true flag marks them as
  // relative to the device.
  return create(allocator, callback, context, pathsToWatchRelativeToDevice, sinceWhen, latency, flags, true,
                deviceToWatch);
}

FSEventStreamEventId FSEventStreamGetLatestEventId(ConstFSEventStreamRef streamRef) {
  return streamOf(streamRef)->latestEventId();
}

// 0 stands for a stream that was not created relative to a device.
dev_t FSEventStreamGetDeviceBeingWatched(ConstFSEventStreamRef streamRef) {
  const fsevents::StreamSetup &setup = streamOf(streamRef)->setup();
  return setup.relativeToDevice ? setup.device : 0;
}

// Hands back the caller's own strings rather than ones rebuilt from the converted paths. The
// caller owns the result and must release it.
CFArrayRef FSEventStreamCopyPathsBeingWatched(ConstFSEventStreamRef streamRef) {
  return CFArrayCreateCopy(nullptr, streamOf(streamRef)->setup().pathsAsGiven);
}

// The Stream is made with new in create and nothing in these wrappers deletes it, so its lifetime
// rests on retain and release.
void FSEventStreamRetain(FSEventStreamRef streamRef) { streamOf(streamRef)->retain(); }

void FSEventStreamRelease(FSEventStreamRef streamRef) { streamOf(streamRef)->release(); }

void FSEventStreamScheduleWithRunLoop(FSEventStreamRef streamRef, CFRunLoopRef runLoop, CFStringRef runLoopMode) {
  streamOf(streamRef)->schedule(runLoop, runLoopMode);
}

void FSEventStreamUnscheduleFromRunLoop(FSEventStreamRef streamRef, CFRunLoopRef runLoop, CFStringRef runLoopMode) {
  streamOf(streamRef)->unschedule(runLoop, runLoopMode);
}

void FSEventStreamSetDispatchQueue(FSEventStreamRef streamRef, dispatch_queue_t q) {
  streamOf(streamRef)->setDispatchQueue(q);
}

void FSEventStreamInvalidate(FSEventStreamRef streamRef) { streamOf(streamRef)->invalidate(); }

Boolean FSEventStreamStart(FSEventStreamRef streamRef) { return streamOf(streamRef)->start(); }

FSEventStreamEventId FSEventStreamFlushAsync(FSEventStreamRef streamRef) { return streamOf(streamRef)->flushAsync(); }

void FSEventStreamFlushSync(FSEventStreamRef streamRef) { streamOf(streamRef)->flushSync(); }

void FSEventStreamStop(FSEventStreamRef streamRef) { streamOf(streamRef)->stop(); }

void FSEventStreamShow(ConstFSEventStreamRef streamRef) {
  std::string text = fsevents::describe(*streamOf(streamRef));
  // Goes straight to the descriptor, past stdio's buffers. Printing is best effort: the result is
  // stored only to be discarded.
  ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

// A path that is not UTF-8 makes createPathString read the whole text as Latin-1, not just that
// path. The caller owns the string.
CFStringRef FSEventStreamCopyDescription(ConstFSEventStreamRef streamRef) {
  return fsevents::createPathString(fsevents::describe(*streamOf(streamRef)));
}

// Unlike in create, an empty array is valid and reaches the stream as an empty list. NULL or an
// element without text returns false before the stream is touched.
Boolean FSEventStreamSetExclusionPaths(FSEventStreamRef streamRef, CFArrayRef pathsToExclude) {
  std::optional<std::vector<std::string>> paths = pathList(pathsToExclude, true);
  return paths && streamOf(streamRef)->setExclusionPaths(std::move(*paths));
}

}  // extern "C"
