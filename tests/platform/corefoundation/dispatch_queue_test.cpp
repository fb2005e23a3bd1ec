// Serial dispatch queues and the main queue, through the C API clients call.
#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>
#include <standin/cf_live_objects.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "wait_for.h"

namespace {

using testing_support::waitFor;

// A queue's serving thread lets go of it just after its last item: wait for that before the
// test's leak check.
void waitForQueuesToEnd() { EXPECT_TRUE(waitFor([] { return CFStandInLiveObjectCount() == 0; })); }

// What the work items record together. The caller is taken when the ledger is built, so build it
// on the thread that submits the work.
struct Ledger {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  std::atomic<bool> onCallersThread{false};
  std::thread::id caller = std::this_thread::get_id();
};

// Handed to the queue by address, so an item and its ledger must stay in place until the item has
// run.
struct Item {
  Ledger *ledger;
  int number;
};

void record(void *context) {
  Item *item = static_cast<Item *>(context);
  Ledger &ledger = *item->ledger;
  int now = ++ledger.running;
  int most = ledger.mostAtOnce.load();
  // Raises the maximum without a lock. A failed exchange reloads most, so the loop ends once this
  // value is stored or another thread has stored one at least as high. With now at 2 and most at 1
  // it stores 2; with both at 1 it does nothing.
  while (now > most && !ledger.mostAtOnce.compare_exchange_weak(most, now)) {
  }
  if (std::this_thread::get_id() == ledger.caller) ledger.onCallersThread = true;
  // Long enough that a second item started alongside would overlap it.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.order.push_back(item->number);
  }
  // Lowered after the sleep and the append, so the whole item counts as running.
  --ledger.running;
}

TEST(DispatchQueue, RunsAsyncWorkOneAtATimeInOrderOffTheCallersThreadAndSyncAfterIt) {
  dispatch_queue_t queue = dispatch_queue_create("org.example.serial", DISPATCH_QUEUE_SERIAL);
  Ledger ledger;
  std::vector<Item> items;
  for (int i = 0; i < 50; ++i) items.push_back({&ledger, i});
  // A separate loop, because push_back may move the vector's elements: addresses are taken only
  // once the vector has its final size.
  for (Item &item : items) dispatch_async_f(queue, &item, record);
  Item last{&ledger, 50};
  dispatch_sync_f(queue, &last, record);
  // sync returned: everything submitted before it has run, and it too.
  ASSERT_EQ(ledger.order.size(), 51u);
  // Read without the lock, since no item is left to run. The fifty async items are numbered 0 to
  // 49 and the sync one is 50.
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(ledger.order[i], i);
  EXPECT_EQ(ledger.mostAtOnce.load(), 1);
  // This covers the sync item too: the caller waits for it, but the queue's own thread has to run
  // it.
  EXPECT_FALSE(ledger.onCallersThread.load());
  dispatch_release(queue);
  waitForQueuesToEnd();
}

TEST(DispatchQueue, KeepsItsLabelAsACopyAndGivesEmptyForNone) {
  char label[] = "org.example.label";
  dispatch_queue_t named = dispatch_queue_create(label, DISPATCH_QUEUE_SERIAL);
  // A queue that had kept the pointer instead of a copy would now show the changed first letter.
  label[0] = 'X';
  EXPECT_STREQ(dispatch_queue_get_label(named), "org.example.label");
  dispatch_queue_t anonymous = dispatch_queue_create(nullptr, DISPATCH_QUEUE_SERIAL);
  EXPECT_STREQ(dispatch_queue_get_label(anonymous), "");
  dispatch_release(named);
  dispatch_release(anonymous);
}

struct Gate {
  std::atomic<bool> open{false};
  std::atomic<bool> ran{false};
};

// Keeps the queue busy until the test opens the gate. After a timeout it goes on all the same, so
// a failing test does not hang.
void waitAtGate(void *context) {
  Gate *gate = static_cast<Gate *>(context);
  waitFor([&] { return gate->open.load(); });
  gate->ran = true;
}

TEST(DispatchQueue, OutlivesItsLastReleaseUntilTheWorkSubmittedToItHasRun) {
  dispatch_queue_t queue = dispatch_queue_create("org.example.released", DISPATCH_QUEUE_SERIAL);
  // Makes two references, so that the second release below is the last one while the work is still
  // blocked.
  dispatch_retain(queue);
  Gate gate;
  dispatch_async_f(queue, &gate, waitAtGate);
  dispatch_release(queue);
  dispatch_release(queue);
  // The one live object is the queue, kept by its pending work with no reference left outside.
  EXPECT_EQ(CFStandInLiveObjectCount(), 1);
  gate.open = true;
  // The gate lives on this stack frame, so the test must not leave before the work has finished
  // with it.
  EXPECT_TRUE(waitFor([&] { return gate.ran.load(); }));
  waitForQueuesToEnd();
}

int keyA, keyB;

struct Seen {
  void *specificA = nullptr;
  void *specificB = nullptr;
};

// dispatch_get_specific looks at the queue whose work is running, so the lookup has to be made
// from a work item.
void lookUpSpecifics(void *context) {
  Seen *seen = static_cast<Seen *>(context);
  seen->specificA = dispatch_get_specific(&keyA);
  seen->specificB = dispatch_get_specific(&keyB);
}

// A destructor for specifics: the value it gets is a counter, so each count shows how often that
// value was destroyed.
void countDestruction(void *context) { ++*static_cast<int *>(context); }

TEST(DispatchQueue, SpecificsAreSeenFromItsWorkOnlyAndDestroyedOnReplacementAndAtTheEnd) {
  dispatch_queue_t queue = dispatch_queue_create("org.example.specific", DISPATCH_QUEUE_SERIAL);
  int first = 0, second = 0;
  dispatch_queue_set_specific(queue, &keyA, &first, countDestruction);
  dispatch_queue_set_specific(queue, &keyA, &second, countDestruction);
  // The replacement destroys the old value at once, so there is nothing to wait for here.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(dispatch_queue_get_specific(queue, &keyA), &second);
  EXPECT_EQ(dispatch_queue_get_specific(queue, &keyB), nullptr);
  EXPECT_EQ(dispatch_get_specific(&keyA), nullptr) << "outside the queue's work";
  Seen seen;
  dispatch_sync_f(queue, &seen, lookUpSpecifics);
  EXPECT_EQ(seen.specificA, &second);
  EXPECT_EQ(seen.specificB, nullptr);
  dispatch_release(queue);
  // The remaining value is destroyed with the queue, which may end a little after its release, so
  // the counter is read only after this wait.
  waitForQueuesToEnd();
  EXPECT_EQ(second, 1);
}

void syncOntoOwnQueue(void *context) {
  dispatch_queue_t queue = static_cast<dispatch_queue_t>(context);
  dispatch_sync_f(queue, nullptr, [](void *) {});
}

TEST(DispatchQueueDeathTest, ASyncFromTheQueuesOwnWorkAbortsWithAMessageInsteadOfHanging) {
  // This style runs the test binary afresh for the child instead of continuing from a bare fork,
  // which is unreliable when the process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        dispatch_queue_t queue = dispatch_queue_create("org.example.self", DISPATCH_QUEUE_SERIAL);
        dispatch_sync_f(queue, queue, syncOntoOwnQueue);
      },
      "dispatch_sync_f: called on the queue that must serve it");
  // The test's thread is the one that serves the main queue, so it would wait for itself.
  EXPECT_DEATH(dispatch_sync_f(dispatch_get_main_queue(), nullptr, [](void *) {}),
               "dispatch_sync_f: called on the queue that must serve it");
}

struct MainWork {
  std::atomic<int> ran{0};
  std::atomic<bool> onMainThread{true};
};

void noteMainThread(void *context) {
  MainWork *work = static_cast<MainWork *>(context);
  // On Linux only the main thread's id equals the process id. The flag starts true and is only
  // ever cleared, so one item on a wrong thread is enough to fail.
  if (gettid() != getpid()) work->onMainThread = false;
  ++work->ran;
}

// Tests run on the main thread, so its run loop is the main run loop.
TEST(MainQueue, WorkRunsOnTheMainThreadWhileItsRunLoopTurnsAndTheLoopFinishesOnceItIsDry) {
  ASSERT_EQ(gettid(), getpid());
  MainWork work;
  dispatch_queue_t main = dispatch_get_main_queue();
  dispatch_async_f(main, &work, noteMainThread);
  // The sync call needs a thread of its own: made from the main thread it would abort, and here it
  // blocks until the loop below has run its item.
  std::thread other([&] { dispatch_sync_f(main, &work, noteMainThread); });
  EXPECT_EQ(work.ran.load(), 0) << "nothing runs before the main run loop turns";
  ASSERT_TRUE(waitFor([&] { return work.ran.load() == 2; },
                      [] { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true); }));
  other.join();
  EXPECT_TRUE(work.onMainThread.load());
  // Nothing else is scheduled on the main run loop: with the queue dry it has nothing to run.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 5.0, false), kCFRunLoopRunFinished);
  // Immortal: references change nothing.
  dispatch_retain(main);
  dispatch_release(main);
  // One release more than there were retains, which would drop a reference the test never took on
  // an ordinary queue.
  dispatch_release(main);
  EXPECT_EQ(dispatch_get_main_queue(), main);
}

}  // namespace
