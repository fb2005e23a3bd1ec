// A store that is off, cannot be made, is damaged or runs out of room: clear log lines,
// flagged replays, no crash, and recording goes on where it can.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "event_ids.h"
#include "shared_ids.h"
#include "stderr_capture.h"
#include "store_fixture.h"

namespace store_testing {
namespace {

namespace fs = std::filesystem;


bool logged(const testing_support::StderrCapture &capture, const std::string &words) {
  return capture.text().find(words) != std::string::npos;
}

class Failures : public StoreTest {};

TEST_F(Failures, AStoreThatIsOffOrCannotBeMadeFlagsEveryReplay) {
  treeDir_.write("in-the-way");
  struct Case {
    const char *name;
    std::optional<std::string> folder;
    const char *log;
  };
  const Case cases[] = {{"off", std::nullopt, ""}, {"a file in the way", tree("in-the-way"), "event store off"}};
  for (const Case &c : cases) {
    testing_support::StderrCapture capture;
    EventStore store(c.folder);
    EXPECT_FALSE(store.on()) << c.name;
    store.beginRecording(tree(), {});
    store.record(changeOf(tree(), kFSEventStreamEventFlagItemModified));
    store.snapshot(tree());
    EXPECT_EQ(pathsAndFlags(planOf(store, {tree()}, 1)),
              (Events{{tree(), kRescan}}))
        << c.name;
    EXPECT_TRUE(logged(capture, c.log)) << c.name;
  }
}

TEST_F(Failures, ADamagedStoreIsSetAsideAndReplaysThroughItAreFlagged) {
  const FSEventStreamEventId before = fsevents::currentEventId();
  {
    auto store = open();
    store->beginRecording(tree(), {});
    store->record(changeOf(tree(), kFSEventStreamEventFlagItemModified));
  }
  const std::string file = storeFile();
  fs::remove(file + "-wal");
  fs::remove(file + "-shm");
  std::ofstream(file, std::ios::trunc) << std::string(8192, 'G');

  testing_support::StderrCapture capture;
  auto store = open();
  EXPECT_TRUE(logged(capture, "is damaged"));
  EXPECT_TRUE(fs::exists(file + ".damaged"));
  store->beginRecording(tree(), {});
  fsevents::StoredChange after = changeOf(tree(), kFSEventStreamEventFlagItemModified);
  store->record(after);
  const fsevents::ReplayPlan plan = planOf(*store, {tree()}, before);
  ASSERT_EQ(plan.events.size(), 2u);
  EXPECT_EQ(plan.events[0].flags, kDropped);
  EXPECT_EQ(plan.events[1].id, after.id) << "the new store records";
}

TEST_F(Failures, AFileThatIsNotAStoreOfOursIsLostHistoryNotACrash) {
  {
    auto store = open();
    store->beginRecording(tree(), {});
  }
  const std::string file = storeFile();
  for (const char *suffix : {"", "-wal", "-shm"}) fs::remove(file + suffix);
  // A sound SQLite file, with tables of the same names laid out otherwise.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER); INSERT INTO meta VALUES('known_after', 1);"
               "CREATE TABLE events(x);", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  testing_support::StderrCapture capture;
  const FSEventStreamEventId before = fsevents::currentEventId();
  auto store = open();
  store->beginRecording(tree(), {});
  store->record(changeOf(tree(), kFSEventStreamEventFlagItemModified));
  EXPECT_EQ(pathsAndFlags(planOf(*store, {tree()}, before)),
            (Events{{tree(), kDropped}, {tree(), kFSEventStreamEventFlagItemModified}}));
  EXPECT_TRUE(logged(capture, "is damaged")) << capture.text();
  EXPECT_TRUE(fs::exists(file + ".damaged"));
  // The store started anew records again.
  EXPECT_EQ(pathsAndFlags(planOf(*store, {tree()}, fsevents::currentEventId() - 1)),
            (Events{{tree(), kFSEventStreamEventFlagItemModified}}));
}

TEST_F(Failures, ChangesDroppedForRoomInTheQueueAreAGapNotSilence) {
  testing_support::StderrCapture capture;
  EventStore::Limits limits;
  limits.queuedChanges = 10;
  auto store = open(limits);
  store->beginRecording(tree(), {});
  store->flush();
  const FSEventStreamEventId since = fsevents::currentEventId();
  // The last ones may be dropped too, with nothing after them but the plan.
  const fsevents::StoredChange change = changeOf(tree("f"), kFSEventStreamEventFlagItemModified);
  // Another writer holds the store meanwhile, so the store's own waits on it whatever the
  // scheduling: of three hand-overs of the changes at least one finds the queue full.
  sqlite3 *holder = nullptr;
  ASSERT_EQ(sqlite3_open(storeFile().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  constexpr size_t kChanges = 30000;
  for (size_t i = 0; i < kChanges; ++i) {
    fsevents::StoredChange next = change;
    next.id = fsevents::nextEventId();
    store->record(next);
  }
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  const fsevents::ReplayPlan plan = planOf(*store, {tree()}, since);
  auto rescan = std::find_if(plan.events.begin(), plan.events.end(),
                             [](const fsevents::ReplayEvent &event) { return event.flags == kRescan; });
  ASSERT_NE(rescan, plan.events.end());
  // At the time of the loss: the changes kept before it come first, those kept after it follow.
  for (auto event = plan.events.begin(); event != plan.events.end(); ++event) {
    if (event != rescan) {
      EXPECT_EQ(event->id < rescan->id, event < rescan) << event->id << " beside " << rescan->id;
    }
  }
  EXPECT_LT(plan.events.size(), kChanges) << "changes were dropped";
  EXPECT_TRUE(logged(capture, "fell behind"));
}

TEST_F(Failures, AFullDiskLosesOnlyWhatDidNotFitAndSaysSo) {
  const std::string small = storeFolder() + "/small";
  fs::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
  {
    testing_support::StderrCapture capture;
    auto store = std::make_unique<EventStore>(small);
    ASSERT_TRUE(store->on());
    store->beginRecording(tree(), {});
    const std::string longName(200, 'n');
    FSEventStreamEventId last = 0;
    for (int i = 0; i < 20000; ++i) {
      fsevents::StoredChange change = changeOf(tree(longName + std::to_string(i)), kFSEventStreamEventFlagItemCreated);
      last = change.id;
      store->record(change);
      if (i % 1000 == 0) store->flush();
    }
    store->flush();
    EXPECT_TRUE(logged(capture, "cannot be written"));
    // The last batch did not fit: this process's own period, alive as it is, does not cover it.
    const fsevents::ReplayPlan plan = planOf(*store, {tree()}, last - 1);
    ASSERT_FALSE(plan.events.empty());
    EXPECT_EQ(plan.events.front().flags & kRescan, kRescan) << "a replay through the lost changes is flagged";
    // What was lost is counted when writing resumes or the store closes, not the first batch's.
    store.reset();
    const std::string text = capture.text();
    const std::regex told("([0-9]+) changes (were|of this process were) not kept");
    size_t lost = 0;
    for (auto line = std::sregex_iterator(text.begin(), text.end(), told); line != std::sregex_iterator(); ++line)
      lost += std::stoul((*line)[1]);
    EXPECT_GE(lost, 10000u) << text;
  }
  umount2(small.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace store_testing
