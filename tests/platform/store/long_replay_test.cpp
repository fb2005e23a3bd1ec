// Replays longer than a page: every stored change once, in id order across the pages, with what
// stands for unrecorded time at its place among them, and what the store lets go meanwhile flagged.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "event_ids.h"
#include "store_fixture.h"

namespace store_testing {
namespace {

namespace fs = std::filesystem;

class LongReplay : public StoreTest {
 protected:
  // Changes of files that need not exist (the store records what it is handed), each a fresh
  // id; every third outside the root. Returns the ids under it.
  std::vector<FSEventStreamEventId> recordMany(EventStore &store, int count, const std::string &prefix) {
    std::vector<FSEventStreamEventId> ids;
    for (int i = 0; i < count; ++i) {
      const bool inside = i % 3 != 0;
      fsevents::StoredChange change =
          changeOf((inside ? tree("root") : tree("other")) + "/" + prefix + std::to_string(i), kCreated | kFile);
      if (inside) ids.push_back(change.id);
      store.record(change);
    }
    store.flush();
    return ids;
  }
  void SetUp() override {
    fs::create_directory(tree("root"));
    fs::create_directory(tree("other"));
  }
};

std::vector<FSEventStreamEventId> idsOf(const fsevents::ReplayPlan &plan, FSEventStreamEventFlags without) {
  std::vector<FSEventStreamEventId> ids;
  for (const fsevents::ReplayEvent &event : plan.events)
    if (!(event.flags & without)) ids.push_back(event.id);
  return ids;
}

TEST_F(LongReplay, EveryStoredChangeComesOnceInIdOrderWithTheUnrecordedTimeInItsPlace) {
  auto store = open();
  store->beginRecording(tree("root"), {});
  const FSEventStreamEventId since = fsevents::currentEventId();
  std::vector<FSEventStreamEventId> expected = recordMany(*store, 225000, "a");
  store->endRecording(tree("root"), {});
  store->flush();
  const FSEventStreamEventId gapStart = fsevents::currentEventId();
  store->beginRecording(tree("root"), {});
  std::vector<FSEventStreamEventId> second = recordMany(*store, 225000, "b");
  expected.insert(expected.end(), second.begin(), second.end());

  size_t pages = 0;
  const fsevents::ReplayPlan plan = planOf(*store, {tree("root")}, since, {}, &pages);
  EXPECT_GT(pages, 1u);
  EXPECT_EQ(idsOf(plan, kRescan), expected);
  for (size_t i = 1; i < plan.events.size(); ++i)
    ASSERT_LE(plan.events[i - 1].id, plan.events[i].id) << "at " << i << " of " << plan.events.size();
  // No snapshot covers the time between the periods: a rescan there, after the first period's
  // changes and before the second's.
  std::vector<fsevents::ReplayEvent> rescans;
  for (const fsevents::ReplayEvent &event : plan.events)
    if (event.flags & kRescan) rescans.push_back(event);
  ASSERT_EQ(rescans.size(), 1u);
  EXPECT_EQ(rescans.front().path, tree("root"));
  EXPECT_GT(rescans.front().id, gapStart);
  EXPECT_LT(rescans.front().id, second.front());
}

TEST_F(LongReplay, ChangesTheCapLetsGoBeforeTheirPageIsReadAreFlaggedInOrder) {
  EventStore::Limits limits;
  limits.eventsPerStore = 30000;
  auto store = open(limits);
  store->beginRecording(tree("root"), {});
  const FSEventStreamEventId since = fsevents::currentEventId();
  const std::vector<FSEventStreamEventId> ids = recordMany(*store, 30000, "a");

  auto promise = std::make_shared<std::promise<fsevents::ReplayPlan>>();
  std::future<fsevents::ReplayPlan> first = promise->get_future();
  store->planReplay({{tree("root")}, {}, since}, [promise](fsevents::ReplayPlan page) { promise->set_value(std::move(page)); });
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  fsevents::ReplayPlan page = first.get();
  ASSERT_TRUE(page.rest);
  ASSERT_FALSE(page.events.empty());
  const FSEventStreamEventId readThrough = page.events.back().id;
  // Written while the client is slow: the cap lets go of the oldest, past what was read.
  recordMany(*store, 25000, "b");

  std::vector<fsevents::ReplayEvent> rest;
  for (std::shared_ptr<fsevents::ReplayCursor> cursor = std::move(page.rest); cursor;) {
    auto next = std::make_shared<std::promise<fsevents::ReplayPlan>>();
    std::future<fsevents::ReplayPlan> got = next->get_future();
    store->continueReplay(std::move(cursor), [next](fsevents::ReplayPlan p) { next->set_value(std::move(p)); });
    ASSERT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    fsevents::ReplayPlan p = got.get();
    rest.insert(rest.end(), p.events.begin(), p.events.end());
    cursor = std::move(p.rest);
  }
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.front().flags, kDropped);
  EXPECT_EQ(rest.front().path, tree("root"));
  EXPECT_GT(rest.front().id, readThrough);
  for (size_t i = 1; i < rest.size(); ++i) ASSERT_LE(rest[i - 1].id, rest[i].id);
  EXPECT_LT(rest.size(), ids.size());
}

}  // namespace
}  // namespace store_testing
