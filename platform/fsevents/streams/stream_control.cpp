// What the client asks of a stream: start, stop, invalidate, flush, exclude. Each goes to the
// service as a command; a flush then waits for the delivery it asked for.
#include <chrono>

#include "log_line.h"
#include "service.h"
#include "service_command.h"
#include "stream.h"

namespace fsevents {
namespace {

// As on the real system.
constexpr size_t kMaxPaths = 4096;
constexpr size_t kMaxExclusions = 8;
// A flush from a thread that is not the stream's waits this long at most for the delivery.
constexpr auto kFlushDeliveryBound = std::chrono::seconds(5);

}  // namespace

bool Stream::start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (invalidated_) return false;
    if (started_) return true;
    if (!scheduled()) {
      logLine("FSEventStreamStart: the stream is not scheduled on any run loop or dispatch queue");
      return false;
    }
  }
  if (setup_.paths.size() > kMaxPaths) return false;
  return Service::instance().start(*this);
}

void Stream::stop() {
  bool wasStarted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasStarted = started_;
    started_ = false;
    changed_.notify_all();
  }
  if (wasStarted) Service::instance().stopped(*this);
}

void Stream::invalidate() {
  dispatch_queue_t left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (invalidated_) return;
    invalidated_ = true;
    started_ = false;
    left = leaveQueue();
  }
  if (left != nullptr) dispatch_release(left);
  // A callback running on another thread is not waited for: it may be waiting for a lock the
  // caller holds. It finishes with the stream alive (deliverReady holds it), and no other begins:
  // each begins only after seeing, under the lock, that the stream is not invalidated.
  CFRunLoopSourceInvalidate(source_);
  Service::instance().forget(*this);
}

void Stream::flushSync() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return;
  }
  Service &service = Service::instance();
  std::shared_ptr<Command> flush = service.requestFlush(*this);
  if (!flush) return;
  service.wait(flush);
  if (onOwnRunLoop() || onOwnQueue()) {
    deliverReady();
    return;
  }
  // Delivered means the callback has returned, not only that a run loop took the batch.
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, kFlushDeliveryBound, [&] {
    return (ready_.empty() && performers_.empty()) || !started_ || invalidated_ || !scheduled();
  });
}

FSEventStreamEventId Stream::flushAsync() {
  bool started;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started = started_;
  }
  if (started) Service::instance().requestFlush(*this);
  std::lock_guard<std::mutex> lock(mutex_);
  return highestQueued_;
}

bool Stream::setExclusionPaths(std::vector<std::string> paths) {
  if (paths.size() > kMaxExclusions) return false;
  Service::instance().exclude(*this, std::move(paths));
  return true;
}

}  // namespace fsevents
