// Event ids across processes run one after the other: a later process starts above every id an
// earlier one stored, with the shared counter still there or gone (as after a reboot).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "device_store.h"
#include "event_ids.h"
#include "shared_ids.h"
#include "stderr_capture.h"
#include "store_fixture.h"

namespace store_testing {
namespace {

class EventIds : public StoreTest {};

TEST_F(EventIds, ALaterProcessStartsAboveEveryStoredId) {
  struct Case {
    const char *name;
    bool reboot;
    // How far above the clock the earlier process's last id was (its counter ran ahead).
    FSEventStreamEventId ahead;
  };
  const Case cases[] = {{"the counter still shared", false, 0}, {"after a reboot", true, 0},
                        {"after a reboot, ids ahead of the clock", true, 1000000000000ULL}};
  for (const Case &c : cases) {
    const pid_t child = runChild([&] {
      auto store = open();
      store->beginRecording(tree(), {});
      fsevents::StoredChange change = changeOf(tree(), kFSEventStreamEventFlagItemModified);
      change.id = fsevents::nextEventId() + c.ahead;
      store->record(change);
      // The parent reads the child's last id from the store.
    });
    ASSERT_TRUE(childSucceeded(child)) << c.name;
    if (c.reboot) unlink(fsevents::SharedIds::fileFor(storeFolder()).c_str());
    FSEventStreamEventId stored = 0;
    {
      fsevents::DeviceStore reader(storeFile(), 0);
      stored = reader.highestId();
    }
    auto store = open();
    EXPECT_GT(fsevents::nextEventId(), stored) << c.name;
    EXPECT_GT(fsevents::currentEventId(), stored) << c.name;
  }
}

TEST_F(EventIds, ProcessesAtOnceTakeIdsFromOneCounter) {
  auto store = open();
  const FSEventStreamEventId before = fsevents::currentEventId();
  // The child has the parent's mapping of the counter, as a second process has its own
  // mapping of the same memory.
  const pid_t child = runChild([&] {
    for (int i = 0; i < 1000; ++i) fsevents::nextEventId();
  });
  ASSERT_TRUE(childSucceeded(child));
  EXPECT_GE(fsevents::nextEventId(), before + 1001);
}

// The counter file removed while a process records (as a clean-up might): a process started then
// would count apart, so what this one records from then on is replayed flagged, and it says so.
TEST_F(EventIds, ACounterRemovedUnderARunningRecorderFlagsTheTimeAfter) {
  testing_support::StderrCapture capture;
  auto store = open();
  store->beginRecording(tree(), {});
  store->record(changeOf(tree("before"), kCreated | kFile));
  store->heartbeat();
  store->flush();
  const FSEventStreamEventId removedAt = fsevents::currentEventId();
  ASSERT_EQ(unlink(fsevents::SharedIds::fileFor(storeFolder()).c_str()), 0);
  store->heartbeat();
  store->record(changeOf(tree("after"), kCreated | kFile));
  const fsevents::ReplayPlan plan = planOf(*store, {tree()}, removedAt);
  ASSERT_FALSE(plan.events.empty());
  EXPECT_EQ(plan.events.front().flags & kRescan, kRescan) << "the time after the removal is flagged";
  EXPECT_NE(capture.text().find("counter was removed"), std::string::npos) << capture.text();
}

// A clock that steps back: a time query never answers with an id later than a change made after
// that time, and ids keep rising.
TEST_F(EventIds, AClockSteppedBackNeverMakesATimeQueryAnswerLater) {
  auto store = open();
  store->beginRecording(tree(), {});
  const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
  fsevents::StoredChange first = changeOf(tree("first"), kCreated | kFile);
  first.time = now;
  fsevents::StoredChange late = changeOf(tree("late"), kCreated | kFile);
  late.time = now + 10;
  fsevents::StoredChange stepped = changeOf(tree("stepped"), kCreated | kFile);
  stepped.time = now + 1;  // the clock went back 9 s
  for (const fsevents::StoredChange &change : {first, late, stepped}) store->record(change);
  store->flush();
  fsevents::DeviceStore reader(storeFile(), fsevents::currentEventId());
  const FSEventStreamEventId answer = reader.lastIdBefore(now + 5);
  EXPECT_LT(answer, late.id) << "a replay from it gets the change made at +10 s";
  EXPECT_GE(answer, first.id);
  EXPECT_LT(first.id, late.id);
  EXPECT_LT(late.id, stepped.id);
}

}  // namespace
}  // namespace store_testing
