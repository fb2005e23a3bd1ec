// Replays planned from real stores in temporary folders: stored events, differences for the
// time nobody recorded, and a rescan wherever neither covers a root.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "event_ids.h"
#include "shared_ids.h"
#include "store_fixture.h"
#include "store_queries.h"
#include "wait_for.h"

namespace store_testing {
namespace {

namespace fs = std::filesystem;


void write(const std::string &file, const std::string &text) { std::ofstream(file, std::ios::trunc) << text; }

dev_t deviceOfPath(const std::string &path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_dev;
}

class Replay : public StoreTest {
 protected:
  // Makes the item, and records its creation as the service would.
  void create(EventStore &store, const std::string &relative, bool folder = false) {
    if (folder)
      fs::create_directory(tree(relative));
    else
      write(tree(relative), "x");
    store.record(changeOf(tree(relative), kCreated | (folder ? kDir : kFile)));
  }
};

TEST_F(Replay, ASecondRunGetsTheFirstRunsEventsThenWhatChangedWhileNothingRan) {
  FSEventStreamEventId before = 0, lastOfRunOne = 0;
  {
    auto runOne = open();
    runOne->beginRecording(tree(), {});
    // A client's id from while the first run recorded.
    before = fsevents::currentEventId();
    create(*runOne, "a");
    create(*runOne, "b");
    create(*runOne, "d", true);
    create(*runOne, "d/f");
    lastOfRunOne = fsevents::currentEventId();
    snapshotNow(*runOne, tree());
    runOne->endRecording(tree(), {});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // past the snapshot's clock tick
  write(tree("c"), "x");
  fs::remove(tree("a"));
  write(tree("b"), "longer");
  fs::rename(tree("d"), tree("e"));

  auto runTwo = open();
  runTwo->beginRecording(tree(), {});
  const Events betweenRuns = {{tree("d"), kRenamed | kDir},
                              {tree("e"), kRenamed | kDir},
                              {tree("a"), kRemoved | kFile},
                              {tree("c"), kCreated | kFile},
                              {tree("b"), kModified | kFile}};
  Events everything = {{tree("a"), kCreated | kFile},
                       {tree("b"), kCreated | kFile},
                       {tree("d"), kCreated | kDir},
                       {tree("d/f"), kCreated | kFile}};
  everything.insert(everything.end(), betweenRuns.begin(), betweenRuns.end());
  EXPECT_EQ(pathsAndFlags(planOf(*runTwo, {tree()}, before)), everything);
  // From the first run's last id: nothing of the first run again.
  EXPECT_EQ(pathsAndFlags(planOf(*runTwo, {tree()}, lastOfRunOne)), betweenRuns);
}

// While nothing ran: a file removed and another made, which got the removed one's inode number
// again (ext4 does that at once), are a removal and a creation, not a rename; a real rename's two
// halves come with ids one after the other, like live ones.
TEST_F(Replay, WhatChangedWhileNothingRanIsPairedByTheItemNotItsInodeNumber) {
  write(tree("report.txt"), "r");
  write(tree("moved"), "m");
  FSEventStreamEventId since = 0;
  {
    auto runOne = open();
    runOne->beginRecording(tree(), {});
    since = fsevents::currentEventId();
    snapshotNow(*runOne, tree());
    runOne->endRecording(tree(), {});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  struct stat removed {};
  lstat(tree("report.txt").c_str(), &removed);
  fs::remove(tree("report.txt"));
  // Files made beside the tree until one gets the number, then moved in.
  testing_support::TempDir beside;
  bool reused = false;
  for (int i = 0; i < 500 && !reused; ++i) {
    const fs::path candidate = beside.write("candidate" + std::to_string(i), "u");
    struct stat made {};
    lstat(candidate.c_str(), &made);
    if ((reused = made.st_ino == removed.st_ino)) fs::rename(candidate, tree("unrelated.txt"));
  }
  // Where the file system gave another number, the file made is a creation all the same.
  if (!reused) fs::rename(beside / "candidate0", tree("unrelated.txt"));
  fs::rename(tree("moved"), tree("renamed"));

  auto runTwo = open();
  runTwo->beginRecording(tree(), {});
  const fsevents::ReplayPlan whole = planOf(*runTwo, {tree()}, since);
  Events between;
  std::vector<FSEventStreamEventId> renameIds;
  for (const fsevents::ReplayEvent &event : whole.events) {
    between.emplace_back(event.path, event.flags);
    if (event.flags & kRenamed) renameIds.push_back(event.id);
  }
  EXPECT_EQ(between, (Events{{tree("moved"), kRenamed | kFile},
                             {tree("renamed"), kRenamed | kFile},
                             {tree("report.txt"), kRemoved | kFile},
                             {tree("unrelated.txt"), kCreated | kFile}}));
  ASSERT_EQ(renameIds.size(), 2u);
  EXPECT_EQ(renameIds[1], renameIds[0] + 1) << "the halves of a replayed rename have consecutive ids";
}

// The walk may outlast the recording it is meant to end (nothing records the root while it
// runs): what it finds then is no record of the time after the recording.
TEST_F(Replay, ASnapshotWalkedAfterItsRootStoppedBeingRecordedStandsForNoneOfThatTime) {
  auto store = open();
  store->beginRecording(tree(), {});
  create(*store, "seen");
  const FSEventStreamEventId since = fsevents::currentEventId();
  store->endRecording(tree(), {});
  store->flush();
  write(tree("unseen"), "x");
  snapshotNow(*store, tree());
  store->beginRecording(tree(), {});
  EXPECT_EQ(pathsAndFlags(planOf(*store, {tree()}, since)), (Events{{tree(), kRescan}}));
}

// A client saves the id of each event it handles; one that stops half-way through what stands
// for a time nobody recorded, and resumes from the id it saved, is given that time again.
TEST_F(Replay, AResumeFromAnIdOfTheTimeNobodyRecordedGivesThatTimeAgain) {
  FSEventStreamEventId lastOfRunOne = 0;
  {
    auto runOne = open();
    runOne->beginRecording(tree(), {});
    create(*runOne, "a");
    lastOfRunOne = fsevents::currentEventId();
    snapshotNow(*runOne, tree());
    runOne->endRecording(tree(), {});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // past the snapshot's clock tick
  write(tree("b"), "x");
  write(tree("c"), "x");
  auto runTwo = open();
  runTwo->beginRecording(tree(), {});
  create(*runTwo, "d");
  // The differences show the tree as it is now, the run's own change too, before what the run
  // recorded.
  const Events all = {{tree("b"), kCreated | kFile},
                      {tree("c"), kCreated | kFile},
                      {tree("d"), kCreated | kFile},
                      {tree("d"), kCreated | kFile}};
  const fsevents::ReplayPlan plan = planOf(*runTwo, {tree()}, lastOfRunOne);
  ASSERT_EQ(pathsAndFlags(plan), all);
  for (size_t i = 1; i < plan.events.size(); ++i) EXPECT_LE(plan.events[i - 1].id, plan.events[i].id) << "in id order";
  EXPECT_GT(plan.events.front().id, lastOfRunOne);
  // Stopped after the first of them, or after all the differences, but before the run's own change.
  EXPECT_EQ(pathsAndFlags(planOf(*runTwo, {tree()}, plan.events[0].id)), all);
  EXPECT_EQ(pathsAndFlags(planOf(*runTwo, {tree()}, plan.events[2].id)), all);
  EXPECT_EQ(pathsAndFlags(planOf(*runTwo, {tree()}, plan.events[3].id)), Events{});
}

TEST_F(Replay, ARootWatchedAgainInTheSameProcessGetsWhatChangedBetween) {
  auto store = open();
  store->beginRecording(tree(), {});
  create(*store, "a");
  const FSEventStreamEventId since = fsevents::currentEventId();
  snapshotNow(*store, tree());
  store->endRecording(tree(), {});
  write(tree("b"), "x");
  store->beginRecording(tree(), {});
  EXPECT_EQ(pathsAndFlags(planOf(*store, {tree()}, since)), (Events{{tree("b"), kCreated | kFile}}));
}

TEST_F(Replay, WithoutASnapshotTheTimeNobodyRecordedIsARescan) {
  const FSEventStreamEventId before = fsevents::currentEventId();
  {
    auto runOne = open();
    runOne->beginRecording(tree(), {});
    create(*runOne, "a");
    runOne->endRecording(tree(), {});
  }
  auto runTwo = open();
  runTwo->beginRecording(tree(), {});
  EXPECT_EQ(pathsAndFlags(planOf(*runTwo, {tree()}, before)),
            (Events{{tree(), kRescan}, {tree("a"), kCreated | kFile}}));
}

TEST_F(Replay, ARootNobodyEverRecordedIsARescan) {
  auto store = open();
  EXPECT_EQ(pathsAndFlags(planOf(*store, {tree()}, 1)), (Events{{tree(), kRescan}}));
}

TEST_F(Replay, WhileThisProcessRecordsItsOwnEventsAreTheWholeHistory) {
  auto store = open();
  store->beginRecording(tree(), {});
  const FSEventStreamEventId before = fsevents::currentEventId();
  create(*store, "a");
  // Asked at once: the plan waits for what was handed over before it.
  const fsevents::ReplayPlan plan = planOf(*store, {tree()}, before);
  EXPECT_EQ(pathsAndFlags(plan), (Events{{tree("a"), kCreated | kFile}}));
  EXPECT_GE(plan.upTo, plan.events.back().id);
}

TEST_F(Replay, OnlyEventsUnderTheRootsAndOutsideTheExclusionsInIdOrderOnce) {
  fs::create_directories(tree("in/skip"));
  fs::create_directories(tree("in/sub"));
  fs::create_directories(tree("out"));
  auto store = open();
  store->beginRecording(tree(), {});
  const FSEventStreamEventId before = fsevents::currentEventId();
  create(*store, "in/sub/z");
  create(*store, "out/y");
  create(*store, "in/skip/x");
  create(*store, "in/a");
  create(*store, "in-side");  // starts with the root's name, and sorts between its entries, but is not under it
  // Overlapping roots: each event once.
  EXPECT_EQ(pathsAndFlags(planOf(*store, {tree("in"), tree("in/sub")}, before, {tree("in/skip")})),
            (Events{{tree("in/sub/z"), kCreated | kFile}, {tree("in/a"), kCreated | kFile}}));
}

TEST_F(Replay, AChangeTwoProcessesRecordedIsReplayedOnce) {
  write(tree("f"), "x");
  FSEventStreamEventId before = 0;
  {
    auto first = open();
    auto second = open();
    first->beginRecording(tree(), {});
    second->beginRecording(tree(), {});
    before = fsevents::currentEventId();
    // Both see the one creation; each gives it an id of its own.
    first->record(changeOf(tree("f"), kCreated | kFile));
    second->record(changeOf(tree("f"), kCreated | kFile));
    // A second change, made once, that only one of them saw.
    first->record(changeOf(tree("f"), kModified | kFile));
    snapshotNow(*first, tree());
  }
  auto later = open();
  later->beginRecording(tree(), {});
  EXPECT_EQ(pathsAndFlags(planOf(*later, {tree()}, before)),
            (Events{{tree("f"), kCreated | kFile}, {tree("f"), kModified | kFile}}));
}

struct CapCase {
  const char *name;
  bool snapshotFirst;
  bool sinceBeforeTheDrop;
  Events flagged;
};

TEST_F(Replay, HistoryDroppedByTheCapIsFlaggedUnlessASnapshotCoversIt) {
  const CapCase cases[] = {
      {"no snapshot", false, true, {{"", kDropped}}},
      {"a snapshot before", true, true, {}},
      {"since after the drop", false, false, {}},
  };
  for (const CapCase &c : cases) {
    testing_support::TempDir folder;
    EventStore::Limits limits;
    limits.eventsPerStore = 50;
    auto store = std::make_unique<EventStore>(folder.path().string(), limits);
    write(tree("f"), "x");
    if (c.snapshotFirst) snapshotNow(*store, tree());
    const FSEventStreamEventId before = fsevents::currentEventId();
    store->beginRecording(tree(), {});
    std::vector<FSEventStreamEventId> ids;
    for (int i = 0; i < 200; ++i) {
      fsevents::StoredChange change = changeOf(tree("f"), kModified | kFile);
      ids.push_back(change.id);
      store->record(change);
      // Batches small enough for the cap to act between them.
      if (i % 20 == 19) store->flush();
    }
    const fsevents::ReplayPlan plan = planOf(*store, {tree()}, c.sinceBeforeTheDrop ? before : ids[190]);
    Events flagged;
    size_t stored = 0;
    for (const fsevents::ReplayEvent &event : plan.events) {
      if (event.flags & kRescan)
        flagged.emplace_back("", event.flags);
      else
        ++stored;
    }
    EXPECT_EQ(flagged, c.flagged) << c.name;
    EXPECT_LE(stored, c.sinceBeforeTheDrop ? 50u : 9u) << c.name;
    ASSERT_FALSE(plan.events.empty()) << c.name;
    EXPECT_EQ(plan.events.back().id, ids.back()) << c.name;
    store.reset();
  }
}

TEST_F(Replay, APurgeDropsHistoryFlagsItAndNamesANewUuid) {
  write(tree("f"), "x");
  const dev_t device = deviceOfPath(tree());
  const FSEventStreamEventId before = fsevents::currentEventId();
  auto store = open();
  store->beginRecording(tree(), {});
  const CFAbsoluteTime start = CFAbsoluteTimeGetCurrent();
  fsevents::StoredChange first = changeOf(tree("f"), kModified | kFile);
  store->record(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const CFAbsoluteTime between = CFAbsoluteTimeGetCurrent();
  fsevents::StoredChange second = changeOf(tree("f"), kModified | kFile);
  store->record(second);

  store->flush();
  EXPECT_EQ(fsevents::storeLastIdBefore(storeFolder(), device, start - 1), 0u);
  EXPECT_EQ(fsevents::storeLastIdBefore(storeFolder(), device, between), first.id);
  const std::optional<fsevents::StoreUuid> uuid = fsevents::storeUuid(storeFolder(), device);
  ASSERT_TRUE(uuid);
  EXPECT_EQ(fsevents::storeUuid(storeFolder(), device), uuid) << "the same store keeps its UUID";

  ASSERT_TRUE(fsevents::purgeStore(storeFolder(), device, first.id));
  EXPECT_NE(fsevents::storeUuid(storeFolder(), device), uuid);
  EXPECT_EQ(pathsAndFlags(planOf(*store, {tree()}, before)), (Events{{tree(), kDropped}, {tree("f"), kModified | kFile}}));
  EXPECT_EQ(pathsAndFlags(planOf(*store, {tree()}, first.id)), (Events{{tree("f"), kModified | kFile}}));
  // Still conservative for a time inside the purged history.
  EXPECT_EQ(fsevents::storeLastIdBefore(storeFolder(), device, between), first.id);
  // A change the service gave an id before a purge, and handed over after it, is purged too.
  const fsevents::StoredChange late = changeOf(tree("f"), kModified | kFile);
  ASSERT_TRUE(fsevents::purgeStore(storeFolder(), device, late.id));
  store->record(late);
  EXPECT_EQ(pathsAndFlags(planOf(*store, {tree()}, second.id)), (Events{{tree(), kDropped}}));
}

TEST_F(Replay, PeriodicSnapshotsAreTaken) {
  EventStore::Limits limits;
  limits.snapshotEvery = std::chrono::seconds(1);
  auto store = open(limits);
  store->beginRecording(tree(), {});
  store->flush();
  fsevents::DeviceStore reader(storeFile(), 0);
  EXPECT_TRUE(testing_support::waitFor([&] { return reader.newestSnapshot(tree(), INT64_MAX).has_value(); }));
}

}  // namespace
}  // namespace store_testing
