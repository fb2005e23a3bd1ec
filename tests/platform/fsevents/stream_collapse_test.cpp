// What a stream holds for a client that does not take it: past its bound, live events collapse
// into a rescan of each root, while a HistoryDone among them stays, with nothing before it
// carrying a later id. The stream is driven as the service thread drives it, without the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "stream.h"
#include "stream_recorder.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

constexpr FSEventStreamEventFlags kDropped = kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped;

TEST(StreamCollapse, AHistoryDoneHeldForAStoppedClientStaysWithNothingBeforeItCarryingALaterId) {
  testing_support::TempDir dir;
  StreamRecorder recorder({dir.path()});
  fsevents::Stream &stream = *fsevents::streamOf(recorder.stream());
  stream.scope().roots = {dir.path()};
  const auto now = fsevents::Clock::now();
  // A replay, then its HistoryDone, then more live changes than a stopped stream holds.
  for (FSEventStreamEventId id = 10; id < 15; ++id)
    stream.offerReplayed({dir / ("replayed" + std::to_string(id)), kFSEventStreamEventFlagItemCreated, id, 0}, now);
  const FSEventStreamEventId historyDone = 20;
  stream.offerReplayed({dir.path(), kFSEventStreamEventFlagHistoryDone, historyDone, 0}, now);
  for (FSEventStreamEventId id = 100; id < 100 + 40000; ++id)
    stream.offer({dir / ("live" + std::to_string(id)), kFSEventStreamEventFlagItemCreated, id, 0}, now);
  stream.resume(now);
  stream.handOverNow();
  ASSERT_TRUE(recorder.runUntil([&] { return recorder.has(dir.path(), kFSEventStreamEventFlagHistoryDone); }));
  ASSERT_TRUE(recorder.runUntil([&] { return recorder.events().size() >= 3; }));
  const std::vector<Seen> &events = recorder.events();
  // Then the live changes that came after the collapse.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].flags, kDropped);
  EXPECT_LE(events[0].id, historyDone);
  EXPECT_EQ(events[1].flags, kFSEventStreamEventFlagHistoryDone);
  EXPECT_EQ(events[1].id, historyDone);
  EXPECT_EQ(events[2].flags, kDropped);
  EXPECT_GT(events[2].id, historyDone);
}

}  // namespace
}  // namespace fsevents_tests
