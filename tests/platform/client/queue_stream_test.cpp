// A stream scheduled on a dispatch queue, as clients have done since run-loop scheduling was
// deprecated: its batches arrive as work on that queue, one at a time and in order, and Stop,
// Invalidate and Release keep the rules they have on the run-loop road.
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>
#include <standin/cf_live_objects.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client_stream.h"
#include "stderr_capture.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace {

using testing_support::StderrCapture;
using testing_support::TempDir;
using testing_support::waitFor;

// Its address is both the key and the value of the queue-specific data, and the int itself is
// never read. A callback that looks it up and gets null is running outside a marked queue.
int onTheQueueKey;

// Shared between the thread that runs callbacks and the test's thread. The mutex guards ids and
// paths; the flags and counters are atomics, so a test can poll them without it.
struct QueueClient {
  std::mutex mutex;
  std::vector<FSEventStreamEventId> ids;
  std::set<std::string> paths;
  std::atomic<int> callbacks{0};
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> offTheQueue{false};
  // Held by a thread that invalidates; a callback gives up on it after the generous bound.
  std::mutex runtimeLock;
  std::atomic<bool> waitForRuntime{false};
  std::atomic<bool> returned{false};
  std::atomic<bool> released{false};
  std::atomic<bool> releasedAfterReturn{false};
};

// Notes where and how it was called, copies the batch under the mutex, then waits for runtimeLock
// if the test asked for that. The returned flag is set last but for the running count, so it stays
// false for as long as the first callback waits.
void RecordOnQueue(ConstFSEventStreamRef, void *info, size_t count, void *paths, const FSEventStreamEventFlags[],
            const FSEventStreamEventId ids[]) {
  QueueClient *client = static_cast<QueueClient *>(info);
  // The increment yields the new value, so 2 means that another callback has entered and not yet
  // left. The flag is never cleared, so a single overlap is enough to fail a test.
  if (++client->running > 1) client->overlapped = true;
  if (dispatch_get_specific(&onTheQueueKey) == nullptr) client->offTheQueue = true;
  ++client->callbacks;
  {
    // The lock ends with this block, before the wait for runtimeLock, so sawPath on the test's
    // thread is not held up by a waiting callback.
    std::lock_guard<std::mutex> lock(client->mutex);
    for (size_t i = 0; i < count; ++i) {
      client->ids.push_back(ids[i]);
      client->paths.insert(client::textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(
          static_cast<CFArrayRef>(paths), static_cast<CFIndex>(i)))));
    }
  }
  // The unlock belongs to a successful try_lock only: after a timeout this thread does not own the
  // mutex and must not unlock it.
  if (client->waitForRuntime && waitFor([&] { return client->runtimeLock.try_lock(); }))
    client->runtimeLock.unlock();
  client->returned = true;
  --client->running;
}

void ReleaseQueueClient(const void *info) {
  QueueClient *client = static_cast<QueueClient *>(const_cast<void *>(info));
  // Stored before released, so a thread that has seen released set can read the final value of
  // this one.
  client->releasedAfterReturn = client->returned.load();
  client->released = true;
}

// Gives each test a stream that is created but not yet scheduled, so the test picks a queue or a
// run loop. A test that releases the stream itself must leave stream_ null, or the destructor
// would release it a second time.
class QueueStream : public testing::Test {
 protected:
  QueueStream() {
    queue_ = dispatch_queue_create("org.example.events", DISPATCH_QUEUE_SERIAL);
    dispatch_queue_set_specific(queue_, &onTheQueueKey, &onTheQueueKey, nullptr);
    // There is no retain callback, so the stream gets a bare pointer to client_. The wait in the
    // destructor's body runs before the members are destroyed, which keeps client_ in place for
    // late callbacks.
    FSEventStreamContext context{0, &client_, nullptr, ReleaseQueueClient, nullptr};
    CFArrayRef paths = client::createPathsArray({dir_.path().string()});
    stream_ = FSEventStreamCreate(nullptr, RecordOnQueue, &context, paths, kFSEventStreamEventIdSinceNow, 0.0,
                                  client::kClientFlags);
    CFRelease(paths);
  }
  ~QueueStream() override {
    if (stream_ != nullptr) release();
    dispatch_release(queue_);
    // The queue's serving thread lets go of it just after its last work.
    EXPECT_TRUE(waitFor([] { return CFStandInLiveObjectCount() == 0; }));
  }
  void release() {
    FSEventStreamStop(stream_);
    FSEventStreamInvalidate(stream_);
    FSEventStreamRelease(stream_);
    stream_ = nullptr;
  }
  // Takes the mutex, which is not recursive, so the caller must not hold it already.
  bool sawPath(const std::string &path) {
    std::lock_guard<std::mutex> lock(client_.mutex);
    return client_.paths.count(path) != 0;
  }

  TempDir dir_;
  QueueClient client_;
  dispatch_queue_t queue_;
  FSEventStreamRef stream_;
};

TEST_F(QueueStream, DeliversEveryBatchOnTheQueueOneAtATimeInOrder) {
  FSEventStreamSetDispatchQueue(stream_, queue_);
  ASSERT_TRUE(FSEventStreamStart(stream_));
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) files.push_back(dir_.write("file" + std::to_string(i)).string());
  ASSERT_TRUE(waitFor([&] { return sawPath(files.back()); }));
  // No wait here: batches come in order, so once the last file has been seen the earlier ones must
  // have been seen too.
  for (const std::string &file : files) EXPECT_TRUE(sawPath(file)) << file;
  EXPECT_FALSE(client_.offTheQueue) << "a callback ran outside the stream's queue";
  EXPECT_FALSE(client_.overlapped) << "two callbacks ran at once";
  // Taken only after the last sawPath call, which locks the same mutex.
  std::lock_guard<std::mutex> lock(client_.mutex);
  // Ids must rise strictly across batch borders as well, so a repeated id fails too. Starting at 1
  // keeps the index in range when there are no ids.
  for (size_t i = 1; i < client_.ids.size(); ++i) EXPECT_LT(client_.ids[i - 1], client_.ids[i]);
}

TEST_F(QueueStream, FlushSyncFromAnotherThreadReturnsOnceTheQueueHasDelivered) {
  // The fixture's stream was neither scheduled nor started, so a release alone is enough before
  // another one takes its place.
  FSEventStreamRelease(stream_);
  FSEventStreamContext context{0, &client_, nullptr, nullptr, nullptr};
  CFArrayRef paths = client::createPathsArray({dir_.path().string()});
  // A latency far beyond the test's bound: only the flush delivers.
  stream_ = FSEventStreamCreate(nullptr, RecordOnQueue, &context, paths, kFSEventStreamEventIdSinceNow, 3600.0,
                                client::kClientFlags);
  CFRelease(paths);
  FSEventStreamSetDispatchQueue(stream_, queue_);
  ASSERT_TRUE(FSEventStreamStart(stream_));
  const std::string file = dir_.write("flushed").string();
  // The write may not have reached the stream yet, and a flush with nothing queued would deliver
  // nothing. Polling until the id is nonzero makes sure there is an event to flush.
  ASSERT_TRUE(waitFor([&] { return FSEventStreamFlushAsync(stream_) != 0; }));
  FSEventStreamFlushSync(stream_);
  // Checked without waiting: the callback must have recorded the path by the time FlushSync
  // returned.
  EXPECT_TRUE(sawPath(file));
}

TEST_F(QueueStream, InvalidateReturnsAtOnceWhileTheQueuesCallbackWaitsForTheCallersLock) {
  FSEventStreamSetDispatchQueue(stream_, queue_);
  ASSERT_TRUE(FSEventStreamStart(stream_));
  // Set, like the lock below, before the write, so that the first callback is sure to find both
  // and block.
  client_.waitForRuntime = true;
  std::unique_lock<std::mutex> held(client_.runtimeLock);
  dir_.write("f");
  ASSERT_TRUE(waitFor([&] { return client_.callbacks > 0; }));
  FSEventStreamStop(stream_);
  FSEventStreamInvalidate(stream_);
  EXPECT_FALSE(client_.returned) << "Invalidate waited for the callback running on the queue";
  FSEventStreamRelease(stream_);
  // The reference is gone, so the fixture's destructor must not release the stream again.
  stream_ = nullptr;
  EXPECT_FALSE(client_.released) << "the context was released while its callback was running";
  // A stream that was still listening would report this write as a second callback, which the
  // count at the end would show.
  dir_.write("after the invalidation");
  held.unlock();
  // The release is due only when the blocked callback has finished on the queue's thread, so it
  // has to be waited for.
  ASSERT_TRUE(waitFor([&] { return client_.released.load(); }));
  EXPECT_TRUE(client_.releasedAfterReturn) << "the context was released before its callback returned";
  // Work submitted after this runs after anything the stream had queued.
  dispatch_sync_f(queue_, nullptr, [](void *) {});
  EXPECT_EQ(client_.callbacks, 1) << "a callback began after the invalidation";
}

TEST_F(QueueStream, MovedToAnotherQueueItDeliversOnTheNewOneOnly) {
  // This queue is never marked with the key, so a callback that ran on it would set offTheQueue.
  dispatch_queue_t first = dispatch_queue_create("org.example.first", DISPATCH_QUEUE_SERIAL);
  FSEventStreamSetDispatchQueue(stream_, first);
  dispatch_release(first);  // the stream holds it while it is on it
  FSEventStreamSetDispatchQueue(stream_, queue_);
  ASSERT_TRUE(FSEventStreamStart(stream_));
  const std::string file = dir_.write("moved").string();
  ASSERT_TRUE(waitFor([&] { return sawPath(file); }));
  EXPECT_FALSE(client_.offTheQueue) << "a callback ran on the queue the stream left";
}

// Tests run on the main thread: the main queue is served while it turns its run loop.
TEST_F(QueueStream, OnTheMainQueueItDeliversWhileTheMainRunLoopTurns) {
  dispatch_queue_t main = dispatch_get_main_queue();
  dispatch_queue_set_specific(main, &onTheQueueKey, &onTheQueueKey, nullptr);
  FSEventStreamSetDispatchQueue(stream_, main);
  ASSERT_TRUE(FSEventStreamStart(stream_));
  const std::string file = dir_.write("on the main queue").string();
  // The second argument turns the run loop while waiting. This thread serves the main queue, so a
  // plain wait would never see the event.
  EXPECT_TRUE(waitFor([&] { return sawPath(file); }, [] { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true); }));
  EXPECT_FALSE(client_.offTheQueue);
  // Released here and not left to the destructor, whose wait for live objects does not turn the
  // run loop and so could not drain the main queue.
  release();
  // The main queue outlives the test, so the mark is removed lest later tests find it.
  dispatch_queue_set_specific(main, &onTheQueueKey, nullptr, nullptr);
  // Work the stream queued before its release holds it until the main run loop has run it; once
  // the main queue is dry, its source leaves the run loop, which then has nothing to run.
  EXPECT_TRUE(waitFor([] { return CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false) == kCFRunLoopRunFinished; }));
}

TEST_F(QueueStream, AStreamOnARunLoopIsNotPutOnAQueueTooAndTheOtherWayRound) {
  StderrCapture stderrText;
  FSEventStreamScheduleWithRunLoop(stream_, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  FSEventStreamSetDispatchQueue(stream_, queue_);
  ASSERT_TRUE(FSEventStreamStart(stream_));
  const std::string file = dir_.write("on the run loop").string();
  ASSERT_TRUE(waitFor([&] { return sawPath(file); },
                      [] { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true); }));
  // The reverse of the other tests: a callback from the run loop runs outside the marked queue, so
  // the flag has to be set.
  EXPECT_TRUE(client_.offTheQueue) << "the refused queue delivered";
  release();

  // The second half tries the opposite order on a new stream: queue first, then run loop.
  FSEventStreamContext context{0, &client_, nullptr, nullptr, nullptr};
  CFArrayRef paths = client::createPathsArray({dir_.path().string()});
  stream_ = FSEventStreamCreate(nullptr, RecordOnQueue, &context, paths, kFSEventStreamEventIdSinceNow, 0.0,
                                client::kClientFlags);
  CFRelease(paths);
  FSEventStreamSetDispatchQueue(stream_, queue_);
  FSEventStreamScheduleWithRunLoop(stream_, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  const std::string text = stderrText.text();
  EXPECT_NE(text.find("FSEventStreamSetDispatchQueue: the stream is scheduled on a run loop"), std::string::npos)
      << text;
  EXPECT_NE(text.find("FSEventStreamScheduleWithRunLoop: the stream is on a dispatch queue"), std::string::npos)
      << text;
  // Nothing was added to this thread's run loop.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false), kCFRunLoopRunFinished);
}

TEST_F(QueueStream, TakenOffItsQueueAStreamDoesNotStartAndSaysWhy) {
  StderrCapture stderrText;
  FSEventStreamSetDispatchQueue(stream_, queue_);
  // A null queue undoes the scheduling, which leaves the stream with nowhere to deliver, so the
  // start has to fail.
  FSEventStreamSetDispatchQueue(stream_, nullptr);
  EXPECT_FALSE(FSEventStreamStart(stream_));
  EXPECT_NE(stderrText.text().find("not scheduled on any run loop or dispatch queue"), std::string::npos);
}

}  // namespace
