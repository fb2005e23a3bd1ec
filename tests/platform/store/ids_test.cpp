// Event ids across processes run one after the other: a later process starts above every id an
// earlier one stored, with the shared counter still there or gone (as after a reboot).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "event_ids.h"
#include "shared_ids.h"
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

}  // namespace
}  // namespace store_testing
