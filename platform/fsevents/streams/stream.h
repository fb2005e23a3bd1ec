// The object behind FSEventStreamRef: what the client asked for, the run loops or the dispatch
// queue it is on, and the events on their way to its callback (pending: still coalescing; ready:
// waiting for a run loop or the queue).
#ifndef FSEVENTS_STANDIN_STREAM_H
#define FSEVENTS_STANDIN_STREAM_H

#include <CoreServices/FSEvents.h>

#include <atomic>
#include <optional>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "coalescer.h"
#include "stream_scope.h"
#include "testable.h"

namespace fsevents {

struct StreamSetup {
  CFAllocatorRef allocator;
  FSEventStreamCallback callback;
  FSEventStreamContext context;
  // As given at creation; device streams: relative to the device's root.
  std::vector<std::string> paths;
  // The client's own strings, returned as they came (owned by the stream).
  CFArrayRef pathsAsGiven;
  FSEventStreamEventId sinceWhen;
  CFTimeInterval latency;
  FSEventStreamCreateFlags flags;
  bool relativeToDevice;
  dev_t device;
};

struct RunLoopPlace {
  CFRunLoopRef loop;
  CFStringRef mode;
};

// The dispatch queue a stream is on, as a description names it.
struct QueuePlace {
  const void *queue;
  std::string label;
};

class FSEVENTS_TESTABLE Stream {
 public:
  // Takes the context's reference on its info; the stream has one public reference.
  explicit Stream(StreamSetup setup);
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  void retain() { refs_.fetch_add(1); }
  // At the last public reference: invalidates, gives the context's info back (once no callback is
  // running any more) and lets go.
  void release();

  void schedule(CFRunLoopRef loop, CFStringRef mode);
  void unschedule(CFRunLoopRef loop, CFStringRef mode);
  // NULL takes the stream off its queue.
  void setDispatchQueue(dispatch_queue_t queue);
  bool start();
  void stop();
  // No callback begins once this has returned; one already running on another thread is not
  // waited for.
  void invalidate();
  void flushSync();
  FSEventStreamEventId flushAsync();
  bool setExclusionPaths(std::vector<std::string> paths);

  const StreamSetup &setup() const { return setup_; }
  FSEventStreamEventId latestEventId() const;
  // The back end of each path, once the stream has started.
  std::vector<Backend> backends() const;
  void setBackends(std::vector<Backend> backends);
  std::vector<RunLoopPlace> places() const;
  std::optional<QueuePlace> queuePlace() const;

  std::vector<std::string> givenExclusions() const;
  void setGivenExclusions(std::vector<std::string> paths);
  // It holds a place in the service: started once and not invalidated since.
  bool servedByService() const { return served_.load(); }
  void setServedByService(bool served) { served_.store(served); }
  bool wantsRootChanges() const { return setup_.flags & kFSEventStreamCreateFlagWatchRoot; }
  bool itemLevel() const { return setup_.flags & kFSEventStreamCreateFlagFileEvents; }

  // The service thread's side: the scope and the pending batch belong to it.
  StreamScope &scope() { return scope_; }
  const StreamScope &scope() const { return scope_; }
  // Past kMaxHeld events held for the client, what is held collapses into a MustScanSubDirs |
  // UserDropped per root.
  static constexpr size_t kMaxHeld = 262144;
  void offer(Event event, Clock::time_point now);
  // A replayed event never collapses: its replay waits for room instead (holdsFewerThan).
  void offerReplayed(Event event, Clock::time_point now);
  // Whether fewer than `events` wait for the client; if not, the service is told once they do
  // (Service::roomFreed), after a delivery.
  bool holdsFewerThan(size_t events);
  // Delivery (re)starts; what waited while stopped is due at once.
  void resume(Clock::time_point now);
  // When the pending batch is due, while started.
  std::optional<Clock::time_point> nextDue() const;
  // Hands the pending batch to the run loops when it is due, or at once.
  void handOverIfDue(Clock::time_point now);
  void handOverNow();
  // A start that failed: nothing of it is delivered.
  void discardPending();

 private:
  ~Stream();
  // Memory lives while the public side or the run-loop source holds the stream: a perform that a
  // run loop has already claimed may still be on its way in after the last public release.
  void hold() { holds_.fetch_add(1); }
  void unhold();
  static const void *holdInfo(const void *info);
  static void unholdInfo(const void *info);
  static void scheduled(void *info, CFRunLoopRef loop, CFStringRef mode);
  static void cancelled(void *info, CFRunLoopRef loop, CFStringRef mode);
  static void perform(void *info);
  static void performOnQueue(void *info);

  void deliverReady();
  void releaseContext();
  bool onOwnRunLoop() const;
  bool onOwnQueue() const;
  bool scheduled() const { return !places_.empty() || queue_ != nullptr; }
  // Takes the stream off its queue; returns the queue, whose reference the caller drops unlocked.
  dispatch_queue_t leaveQueue();
  void queue(Event event, Clock::time_point now, bool collapses);
  void collapseToDrop();
  // One MustScanSubDirs | UserDropped per root, into `into`.
  void dropRecords(Pending &into, FSEventStreamEventId id, Clock::time_point now);
  // The pending batch joins those waiting for a run loop, in batches of a callback's size.
  void movePendingToReady();
  void signalLoops();

  const StreamSetup setup_;
  const Timing timing_;
  std::atomic<long> refs_{1};
  std::atomic<long> holds_{1};
  CFRunLoopSourceRef source_;

  StreamScope scope_;
  std::vector<std::string> givenExclusions_;
  std::atomic<bool> served_{false};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool invalidated_ = false;
  Pending pending_;
  std::deque<Batch> ready_;
  size_t readyEvents_ = 0;
  // Held for the client below this, the service is told (0: nobody waits for room).
  size_t roomWantedBelow_ = 0;
  std::vector<RunLoopPlace> places_;
  // The queue the stream is on, with a reference; work for it is submitted at most once at a time.
  dispatch_queue_t queue_ = nullptr;
  bool queueWorkPending_ = false;
  // Threads inside the client's callback now (a callback may run nested in a flush).
  std::vector<std::thread::id> performers_;
  // The last public release came while a callback was running: the last performer to return
  // gives the context's info back.
  bool contextReleaseOwed_ = false;
  FSEventStreamEventId latestId_;
  FSEventStreamEventId highestQueued_ = 0;
  std::vector<Backend> backends_;
};

FSEVENTS_TESTABLE Stream *streamOf(ConstFSEventStreamRef ref);
FSEventStreamRef refOf(Stream *stream);

}  // namespace fsevents

#endif
