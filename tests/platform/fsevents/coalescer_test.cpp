// The pending batch as a pure function of (pending, event, clock), with a fake clock.
#include "coalescer.h"

#include <gtest/gtest.h>

namespace fsevents {
namespace {

using std::chrono::milliseconds;

// Each time in the tests is an offset from this fixed point; no real clock is read, so results do
// not depend on the machine's speed.
const Clock::time_point t0{};
// All three share a latency of 100 ms. The second field makes the first event after a quiet spell
// due at once; the third is false for a folder-level stream, where repeated renames of one path
// merge instead of standing apart.
constexpr Timing kDeferred{milliseconds(100), false, true};
constexpr Timing kNoDefer{milliseconds(100), true, true};
constexpr Timing kFolderLevel{milliseconds(100), false, false};

struct Arrival {
  const char *path;
  FSEventStreamEventFlags flags;
  int atMs;
};

struct Case {
  const char *name;
  Timing timing;
  // Before these: an earlier batch, already taken, whose last event came at this time (ms).
  int previousBatchAtMs;
  std::vector<Arrival> arrivals;
  int dueMs;
  // The expected events in the order they are handed over, which is the order of each one's latest
  // part, not of its first.
  std::vector<std::pair<std::string, FSEventStreamEventFlags>> batch;
};

class Coalescing : public testing::TestWithParam<Case> {};

// Feeds the arrivals with ids rising by one from 100, then checks when the batch falls due, what
// it holds, and that taking it leaves nothing pending.
TEST_P(Coalescing, MergesByPathInOrderOfLatestSightAndSetsTheDueTime) {
  const Case &c = GetParam();
  Pending pending;
  FSEventStreamEventId id = 100;
  // A negative time means no earlier batch. Otherwise that batch is taken at once, so only its
  // time can influence what follows: with no-defer and a batch at 0, an event at 101 is due at
  // 101, but one at 50 waits until 150.
  if (c.previousBatchAtMs >= 0) {
    coalesce(pending, {"/earlier", 0, id++, 0}, t0 + milliseconds(c.previousBatchAtMs), c.timing);
    takeBatch(pending);
  }
  for (const Arrival &a : c.arrivals)
    coalesce(pending, {a.path, a.flags, id++, 0}, t0 + milliseconds(a.atMs), c.timing);
  // Must stop the test when unset, since the next line dereferences it.
  ASSERT_TRUE(pending.due);
  EXPECT_EQ(*pending.due, t0 + milliseconds(c.dueMs));
  // Pins the boundary: one millisecond early is not due, the exact moment is.
  EXPECT_FALSE(isDue(pending, t0 + milliseconds(c.dueMs) - milliseconds(1)));
  EXPECT_TRUE(isDue(pending, t0 + milliseconds(c.dueMs)));
  Batch batch = takeBatch(pending);
  std::vector<std::pair<std::string, FSEventStreamEventFlags>> got;
  for (const Event &e : batch.events) got.emplace_back(e.path, e.flags);
  EXPECT_EQ(got, c.batch);
  // The id was raised after each use, so the last one handed out is id - 1, however many events
  // merged.
  EXPECT_EQ(batch.highestId, id - 1);
  EXPECT_EQ(pending.live, 0u);
  // Taking the batch also clears its due time; otherwise an empty batch would still count as due
  // long afterwards.
  EXPECT_FALSE(isDue(pending, t0 + milliseconds(100000)));
}

constexpr FSEventStreamEventFlags kC = kFSEventStreamEventFlagItemCreated;
constexpr FSEventStreamEventFlags kM = kFSEventStreamEventFlagItemModified;
constexpr FSEventStreamEventFlags kR = kFSEventStreamEventFlagItemRemoved;
constexpr FSEventStreamEventFlags kRoot = kFSEventStreamEventFlagRootChanged;
constexpr FSEventStreamEventFlags kRn = kFSEventStreamEventFlagItemRenamed;

// A part joins the latest event of its path that is no marker, and the merged event moves to the
// end. A rename is the exception: it will not join an event that already holds one. In the rename
// onto /b, the first rename of /b joins its modification and moves behind /a, the second starts an
// event of its own, and the last modification joins that second one.
INSTANTIATE_TEST_SUITE_P(
    Coalescer, Coalescing,
    testing::Values(
        Case{"FirstEventStartsTheLatencyTimer", kDeferred, -1, {{"/a", kC, 5}, {"/b", kC, 50}}, 105,
             {{"/a", kC}, {"/b", kC}}},
        Case{"OnePathMergesItsFlagsWhereItsLatestPartIs", kDeferred, -1,
             {{"/a", kC, 0}, {"/b", kC, 1}, {"/a", kM | kR, 2}}, 100, {{"/b", kC}, {"/a", kC | kM | kR}}},
        Case{"APathSeenThreeTimesIsOneEventWithEveryPart", kDeferred, -1,
             {{"/a", kC, 0}, {"/b", kC, 1}, {"/a", kM, 2}, {"/a", kR, 3}}, 100, {{"/b", kC}, {"/a", kC | kM | kR}}},
        Case{"MarkersDoNotTakeMergedParts", kDeferred, -1, {{"/a", kC, 0}, {"/a", kRoot, 1}, {"/a", kM, 2}}, 100,
             {{"/a", kRoot}, {"/a", kC | kM}}},
        Case{"LaterEventsDoNotPushTheDueTime", kDeferred, -1, {{"/a", kC, 0}, {"/a", kM, 99}}, 100, {{"/a", kC | kM}}},
        Case{"MarkersStandAlone", kDeferred, -1, {{"/r", kRoot, 0}, {"/r", kRoot, 1}}, 100, {{"/r", kRoot}, {"/r", kRoot}}},
        // mv a b onto an existing b: the file replaced, then the file arriving.
        Case{"ARenameOntoAFileKeepsTheReplacedFilesEventApart", kDeferred, -1,
             {{"/b", kM, 0}, {"/a", kRn, 1}, {"/b", kRn, 2}, {"/b", kRn, 3}, {"/b", kM, 4}}, 100,
             {{"/a", kRn}, {"/b", kM | kRn}, {"/b", kRn | kM}}},
        // mv a b; mv b a: two whole pairs.
        Case{"AnItemRenamedAwayAndBackKeepsBothPairs", kDeferred, -1,
             {{"/a", kRn, 0}, {"/b", kRn, 1}, {"/b", kRn, 2}, {"/a", kRn, 3}}, 100,
             {{"/a", kRn}, {"/b", kRn}, {"/b", kRn}, {"/a", kRn}}},
        Case{"AFolderLevelStreamMergesEveryRenameOfAFolder", kFolderLevel, -1,
             {{"/d/", kRn, 0}, {"/d/", kRn, 1}, {"/d/", kRn, 2}}, 100, {{"/d/", kRn}}},
        Case{"ARenameMergesIntoWhatCameBeforeItThatWasNoRename", kDeferred, -1,
             {{"/a", kC, 0}, {"/a", kRn, 1}, {"/b", kRn, 2}}, 100, {{"/a", kC | kRn}, {"/b", kRn}}},
        Case{"NoDeferLeadingEdgeIsDueAtOnce", kNoDefer, -1, {{"/a", kC, 7}}, 7, {{"/a", kC}}},
        Case{"NoDeferAfterAQuietSpellIsDueAtOnce", kNoDefer, 0, {{"/a", kC, 101}}, 101, {{"/a", kC}}},
        Case{"NoDeferWithoutAQuietSpellWaitsOutTheLatency", kNoDefer, 0, {{"/a", kC, 50}}, 150, {{"/a", kC}}}),
    [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// Id 9 replaces 7 and moves /a behind /b, while the later part's inode of 0, meaning unknown, does
// not overwrite 42.
TEST(Coalescer, AMergedEventTakesTheIdOfItsLatestPartAndKeepsAKnownInode) {
  Pending pending;
  coalesce(pending, {"/a", kC, 7, 42}, t0, kDeferred);
  coalesce(pending, {"/b", kC, 8, 0}, t0, kDeferred);
  coalesce(pending, {"/a", kM, 9, 0}, t0, kDeferred);
  Batch batch = takeBatch(pending);
  ASSERT_EQ(batch.events.size(), 2u);
  EXPECT_EQ(batch.events[1].path, "/a");
  EXPECT_EQ(batch.events[1].id, 9u);
  EXPECT_EQ(batch.events[1].inode, 42u);
  EXPECT_EQ(batch.highestId, 9u);
}

// The modification with id 10 joins the second rename of /b only: that event goes from id 9 to 10
// and keeps inode 1, while the first stays at id 8 with inode 2. The batch's ids therefore still
// rise: 7, 8, 10.
TEST(Coalescer, TwoRenamesOfOnePathKeepTheirOwnIdsAndInodesInRisingOrder) {
  Pending pending;
  coalesce(pending, {"/a", kRn, 7, 1}, t0, kDeferred);
  coalesce(pending, {"/b", kRn, 8, 2}, t0, kDeferred);
  coalesce(pending, {"/b", kRn, 9, 1}, t0, kDeferred);
  coalesce(pending, {"/b", kM, 10, 0}, t0, kDeferred);
  Batch batch = takeBatch(pending);
  ASSERT_EQ(batch.events.size(), 3u);
  EXPECT_EQ(batch.events[1].id, 8u);
  EXPECT_EQ(batch.events[1].inode, 2u);
  EXPECT_EQ(batch.events[2].id, 10u);
  EXPECT_EQ(batch.events[2].inode, 1u);
}

}  // namespace
}  // namespace fsevents
