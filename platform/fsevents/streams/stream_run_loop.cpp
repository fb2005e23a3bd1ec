// A stream on run loops: its source's schedule, cancel and perform callbacks, and where it is.
#include <algorithm>

#include "log_line.h"
#include "stream.h"

namespace fsevents {

void Stream::scheduled(void *info, CFRunLoopRef loop, CFStringRef mode) {
  Stream *stream = static_cast<Stream *>(info);
  std::lock_guard<std::mutex> lock(stream->mutex_);
  // The mode is retained because the place outlives this call; cancelled() gives that reference
  // back. The loop is stored without a reference.
  stream->places_.push_back({loop, static_cast<CFStringRef>(CFRetain(mode))});
}

void Stream::cancelled(void *info, CFRunLoopRef loop, CFStringRef mode) {
  Stream *stream = static_cast<Stream *>(info);
  CFStringRef released = nullptr;
  {
    std::lock_guard<std::mutex> lock(stream->mutex_);
    auto &places = stream->places_;
    auto found = std::find_if(places.begin(), places.end(),
                              [&](const RunLoopPlace &p) { return p.loop == loop && CFEqual(p.mode, mode); });
    if (found != places.end()) {
      // The place's reference to the mode is carried out of the locked block, so CFRelease runs
      // without the stream's mutex held.
      released = found->mode;
      places.erase(found);
    }
    stream->changed_.notify_all();
  }
  if (released != nullptr) CFRelease(released);
}

void Stream::perform(void *info) { static_cast<Stream *>(info)->deliverReady(); }

void Stream::schedule(CFRunLoopRef loop, CFStringRef mode) {
  {
    // The lock covers only the check and must end before the source is added: CFRunLoopAddSource
    // calls scheduled() on this same thread, which takes the mutex again, and a std::mutex locked
    // twice by one thread deadlocks.
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_ != nullptr) {
      logLine(
          "FSEventStreamScheduleWithRunLoop: the stream is on a dispatch queue; it is not scheduled on a run loop too");
      return;
    }
  }
  CFRunLoopAddSource(loop, source_, mode);
}

void Stream::unschedule(CFRunLoopRef loop, CFStringRef mode) { CFRunLoopRemoveSource(loop, source_, mode); }

bool Stream::onOwnRunLoop() const {
  CFRunLoopRef current = CFRunLoopGetCurrent();
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the loop is compared, so a place in a different mode of the current loop counts too.
  return std::any_of(places_.begin(), places_.end(), [&](const RunLoopPlace &p) { return p.loop == current; });
}

}  // namespace fsevents
