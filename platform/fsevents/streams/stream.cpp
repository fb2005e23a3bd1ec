// A stream's lifetime (its public references, the holds that keep its memory while a callback or a
// queued delivery may still reach it, the client's context) and the state the service records on it.
#include "stream.h"

#include <algorithm>
#include <chrono>

namespace fsevents {
namespace {

Timing timingOf(const StreamSetup &setup) {
  return {std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(setup.latency, 0.0))),
          (setup.flags & kFSEventStreamCreateFlagNoDefer) != 0,
          (setup.flags & kFSEventStreamCreateFlagFileEvents) != 0};
}

}  // namespace

Stream::Stream(StreamSetup setup) : setup_(std::move(setup)), timing_(timingOf(setup_)), latestId_(setup_.sinceWhen) {
  if (setup_.context.retain != nullptr) setup_.context.retain(setup_.context.info);
  CFRunLoopSourceContext context{};
  context.info = this;
  context.retain = holdInfo;
  context.release = unholdInfo;
  context.schedule = scheduled;
  context.cancel = cancelled;
  context.perform = perform;
  source_ = CFRunLoopSourceCreate(nullptr, 0, &context);
}

void Stream::release() {
  if (refs_.fetch_sub(1) != 1) return;
  invalidate();
  // A callback still running uses the context's info, which the client may free in its release:
  // then the last callback to return gives the info back instead.
  bool running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running = !performers_.empty();
    contextReleaseOwed_ = running;
  }
  if (!running) releaseContext();
  CFRelease(source_);
  unhold();
}

void Stream::releaseContext() {
  if (setup_.context.release != nullptr) setup_.context.release(setup_.context.info);
}

void Stream::unhold() {
  if (holds_.fetch_sub(1) == 1) delete this;
}

// A callback still running after the last release may still ask for the paths.
Stream::~Stream() { CFRelease(setup_.pathsAsGiven); }

const void *Stream::holdInfo(const void *info) {
  static_cast<Stream *>(const_cast<void *>(info))->hold();
  return info;
}

void Stream::unholdInfo(const void *info) { static_cast<Stream *>(const_cast<void *>(info))->unhold(); }

std::vector<std::string> Stream::givenExclusions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return givenExclusions_;
}

void Stream::setGivenExclusions(std::vector<std::string> paths) {
  std::lock_guard<std::mutex> lock(mutex_);
  givenExclusions_ = std::move(paths);
}

FSEventStreamEventId Stream::latestEventId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latestId_;
}

std::vector<Backend> Stream::backends() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return backends_;
}

void Stream::setBackends(std::vector<Backend> backends) {
  std::lock_guard<std::mutex> lock(mutex_);
  backends_ = std::move(backends);
}

std::vector<RunLoopPlace> Stream::places() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return places_;
}

Stream *streamOf(ConstFSEventStreamRef ref) {
  return reinterpret_cast<Stream *>(const_cast<struct __FSEventStream *>(ref));
}

FSEventStreamRef refOf(Stream *stream) { return reinterpret_cast<FSEventStreamRef>(stream); }

}  // namespace fsevents
