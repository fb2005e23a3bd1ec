#include "stream.h"

#include <algorithm>
#include <chrono>

#include "batch_arguments.h"
#include "event_ids.h"
#include "log_line.h"
#include "service.h"
#include "service_command.h"

namespace fsevents {
namespace {

// As on the real system.
constexpr size_t kMaxPaths = 4096;
constexpr size_t kMaxExclusions = 8;
// Events a stream keeps for a client that is stopped, or that runs its run loop too seldom to take
// them; past this they become one MustScanSubDirs | UserDropped per root.
constexpr size_t kMaxHeldWhileStopped = 32768;
// A batch this large is handed over at once: a flood is delivered while it goes on, in batches a
// callback can take.
constexpr size_t kMaxBatch = 8192;
// A flush from a thread that is not the stream's waits this long at most for the delivery.
constexpr auto kFlushDeliveryBound = std::chrono::seconds(5);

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

void Stream::scheduled(void *info, CFRunLoopRef loop, CFStringRef mode) {
  Stream *stream = static_cast<Stream *>(info);
  std::lock_guard<std::mutex> lock(stream->mutex_);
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

// Lock order: the stream's mutex, then the queue's (submitting work and tagging the queue happen
// under the stream's; the queue never calls back into a stream with its own mutex held).
void Stream::setDispatchQueue(dispatch_queue_t queue) {
  dispatch_queue_t left = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue != nullptr && !places_.empty()) {
      logLine("FSEventStreamSetDispatchQueue: the stream is scheduled on a run loop; it is not put on a queue too");
      return;
    }
    if (invalidated_ || queue == queue_) return;
    left = leaveQueue();
    if (queue != nullptr) {
      dispatch_retain(queue);
      // Tells a flush called from work on this queue that it runs where the callback runs.
      dispatch_queue_set_specific(queue, this, this, nullptr);
      queue_ = queue;
      if (started_) signalLoops();
    }
    changed_.notify_all();
  }
  if (left != nullptr) dispatch_release(left);
}

dispatch_queue_t Stream::leaveQueue() {
  dispatch_queue_t left = queue_;
  if (left != nullptr) dispatch_queue_set_specific(left, this, nullptr, nullptr);
  queue_ = nullptr;
  // Work already submitted to the queue left finds the stream gone from it and does nothing.
  queueWorkPending_ = false;
  return left;
}

void Stream::performOnQueue(void *info) {
  Stream *stream = static_cast<Stream *>(info);
  bool ours;
  {
    std::lock_guard<std::mutex> lock(stream->mutex_);
    ours = stream->queue_ != nullptr && dispatch_get_specific(stream) == stream;
    if (ours) stream->queueWorkPending_ = false;
  }
  if (ours) stream->deliverReady();
  stream->unhold();
}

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

bool Stream::onOwnRunLoop() const {
  CFRunLoopRef current = CFRunLoopGetCurrent();
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(places_.begin(), places_.end(), [&](const RunLoopPlace &p) { return p.loop == current; });
}

bool Stream::onOwnQueue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_ != nullptr && dispatch_get_specific(this) == this;
}

void Stream::deliverReady() {
  // A callback may release the stream's last reference; its memory stays until this returns.
  hold();
  bool releaseOwed, roomFreed;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    performers_.push_back(self);
    while (started_ && !invalidated_ && !ready_.empty()) {
      Batch batch = std::move(ready_.front());
      ready_.pop_front();
      readyEvents_ -= batch.events.size();
      // A batch of root changes alone (id 0) leaves the latest id where it was.
      if (batch.highestId != 0) latestId_ = batch.highestId;
      lock.unlock();
      {
        BatchArguments arguments(batch, setup_.flags);
        setup_.callback(refOf(this), setup_.context.info, arguments.count(), arguments.paths(), arguments.flags(),
                        arguments.ids());
      }
      lock.lock();
    }
    performers_.erase(std::find(performers_.begin(), performers_.end(), self));
    changed_.notify_all();
    releaseOwed = performers_.empty() && contextReleaseOwed_;
    if (releaseOwed) contextReleaseOwed_ = false;
    roomFreed = roomWantedBelow_ != 0 && pending_.live + readyEvents_ < roomWantedBelow_;
    if (roomFreed) roomWantedBelow_ = 0;
  }
  if (roomFreed) Service::instance().roomFreed(*this);
  if (releaseOwed) releaseContext();
  unhold();
}

void Stream::offer(Event event, Clock::time_point now) { queue(std::move(event), now, true); }

void Stream::offerReplayed(Event event, Clock::time_point now) { queue(std::move(event), now, false); }

void Stream::queue(Event event, Clock::time_point now, bool collapses) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (invalidated_) return;
  highestQueued_ = std::max(highestQueued_, event.id);
  coalesce(pending_, std::move(event), now, timing_);
  if (collapses && pending_.live + readyEvents_ > (started_ ? kMaxHeld : kMaxHeldWhileStopped)) {
    collapseToDrop();
  } else if (started_ && pending_.live >= kMaxBatch) {
    handOver();
    signalLoops();
  }
}

bool Stream::holdsFewerThan(size_t events) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_.live + readyEvents_ < events) return true;
  roomWantedBelow_ = events;
  return false;
}

void Stream::handOver() {
  Batch batch = takeBatch(pending_);
  readyEvents_ += batch.events.size();
  ready_.push_back(std::move(batch));
}

// A HistoryDone among what is dropped stays, after what stood before it (told with an id no
// later than its own, so that a client resuming from it is not given less than it lost) and
// before what came after it.
void Stream::collapseToDrop() {
  std::optional<Event> historyDone;
  FSEventStreamEventId before = 0;
  bool after = false;
  auto note = [&](Event &event) {
    if (event.flags & kFSEventStreamEventFlagHistoryDone)
      historyDone = std::move(event);
    else if (historyDone)
      after = true;
    else
      before = std::max(before, event.id);
  };
  for (Batch &batch : ready_)
    for (Event &event : batch.events) note(event);
  for (size_t i = 0; i < pending_.events.size(); ++i)
    if (!pending_.dead[i]) note(pending_.events[i]);
  ready_.clear();
  readyEvents_ = 0;
  const Clock::time_point now = Clock::now();
  Pending dropped;
  dropped.lastEventAt = pending_.lastEventAt;
  if (!historyDone) {
    dropRecords(dropped, nextEventId(), now);
  } else {
    if (before != 0) dropRecords(dropped, before, now);
    coalesce(dropped, std::move(*historyDone), now, timing_);
    if (after) {
      // A batch of its own, so that the rescan after HistoryDone does not merge with the one before it.
      Batch history = takeBatch(dropped);
      readyEvents_ += history.events.size();
      ready_.push_back(std::move(history));
      dropRecords(dropped, nextEventId(), now);
    }
  }
  pending_ = std::move(dropped);
}

void Stream::dropRecords(Pending &into, FSEventStreamEventId id, Clock::time_point now) {
  for (const std::string &root : scope_.roots) {
    highestQueued_ = std::max(highestQueued_, id);
    coalesce(
        into,
        {scope_.folderPath(root), kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped, id, 0},
        now, timing_);
  }
}

void Stream::resume(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (invalidated_) return;
  started_ = true;
  if (pending_.live != 0) pending_.due = now;
  if (!ready_.empty()) signalLoops();
}

std::optional<Clock::time_point> Stream::nextDue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_ || pending_.live == 0) return std::nullopt;
  return pending_.due;
}

void Stream::releaseDue(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_ || !isDue(pending_, now)) return;
  handOver();
  signalLoops();
}

void Stream::releaseNow(Clock::time_point) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) return;
  if (pending_.live != 0) handOver();
  signalLoops();
}

void Stream::discardPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  takeBatch(pending_);
  ready_.clear();
  readyEvents_ = 0;
  highestQueued_ = 0;
}

void Stream::signalLoops() {
  if (ready_.empty()) return;
  if (queue_ != nullptr) {
    if (queueWorkPending_) return;
    queueWorkPending_ = true;
    // The work holds the stream until it has run, like a run loop's claim on the source.
    hold();
    dispatch_async_f(queue_, this, performOnQueue);
    return;
  }
  CFRunLoopSourceSignal(source_);
  for (const RunLoopPlace &place : places_) CFRunLoopWakeUp(place.loop);
}

Stream *streamOf(ConstFSEventStreamRef ref) {
  return reinterpret_cast<Stream *>(const_cast<struct __FSEventStream *>(ref));
}

FSEventStreamRef refOf(Stream *stream) { return reinterpret_cast<FSEventStreamRef>(stream); }

}  // namespace fsevents
