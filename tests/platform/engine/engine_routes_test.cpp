// The routes that cross the service's hub, stepped one turn at a time over real folders and the
// real kernel interfaces: a change to the stream whose back end watches it, a start taken while
// another stream's listing runs, a folder moved between roots that two back ends watch, and a
// replay that holds what comes live until its history is handed over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "stepped_engine.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using fsevents::BackendChoice;
using testing_support::TempDir;

constexpr FSEventStreamEventFlags kCreatedFile = kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile;
constexpr FSEventStreamEventFlags kRenamedDir = kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsDir;

class EngineRoutes : public testing::TestWithParam<BackendChoice> {};

// The change is read, routed and handed over in the turn after it was made.
TEST_P(EngineRoutes, AChangeIsHandedToTheStreamInTheNextTurn) {
  TempDir dir;
  if (GetParam() == BackendChoice::kFanotify)
    if (std::optional<std::string> refusal = fanotifyRefusal(dir.path().string())) GTEST_SKIP() << *refusal;
  SteppedEngine engine;
  EngineStream &stream = engine.stream({dir.path().string()});
  ASSERT_TRUE(engine.answered(engine.start(stream, GetParam())));
  const std::string made = dir.write("made").string();
  engine.step();
  engine.deliver();
  EXPECT_EQ(stream.count(made, kCreatedFile), 1u) << stream.describe();
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, EngineRoutes, testing::Values(BackendChoice::kInotify, BackendChoice::kFanotify),
                         [](const testing::TestParamInfo<BackendChoice> &info) {
                           return info.param == BackendChoice::kInotify ? "Inotify" : "Fanotify";
                         });

// A listing goes in slices with commands taken between them: another stream's start waits for
// its own roots only.
TEST(EngineHub, AStartWhileAnotherStreamsListingRunsIsAnsweredBeforeThatListingEnds) {
  TempDir dir;
  // Several turns of listing: a turn lists 256 entries once its slice is up, and the test's clock
  // never moves on by itself.
  for (int folder = 0; folder < 20; ++folder)
    for (int file = 0; file < 50; ++file) dir.write("big/f" + std::to_string(folder) + "/" + std::to_string(file));
  fs::create_directories(dir / "small");
  SteppedEngine engine;
  EngineStream &big = engine.stream({(dir / "big").string()});
  EngineStream &small = engine.stream({(dir / "small").string()});
  std::shared_ptr<fsevents::Command> bigStart = engine.start(big, BackendChoice::kInotify);
  engine.step();
  ASSERT_FALSE(bigStart->answer.given()) << "listed in one turn: too small a tree";
  std::shared_ptr<fsevents::Command> smallStart = engine.start(small, BackendChoice::kInotify);
  EXPECT_TRUE(engine.answered(smallStart));
  EXPECT_FALSE(bigStart->answer.given()) << "the small start waited for the big listing";
  EXPECT_TRUE(engine.answered(bigStart));
}

// Roots of two back ends over one tree: each stream is told of the move by the back end that
// serves its root, once, and the folder moved in is watched where it now is.
TEST(EngineHub, AFolderMovedBetweenRootsOfTwoBackEndsIsToldOnceToEachStream) {
  TempDir dir;
  if (std::optional<std::string> refusal = fanotifyRefusal(dir.path().string())) GTEST_SKIP() << *refusal;
  fs::create_directories(dir / "a/x");
  fs::create_directories(dir / "b");
  SteppedEngine engine;
  EngineStream &whole = engine.stream({dir.path().string()});
  EngineStream &fromA = engine.stream({(dir / "a").string()});
  EngineStream &intoB = engine.stream({(dir / "b").string()});
  ASSERT_TRUE(engine.answered(engine.start(whole, BackendChoice::kInotify)));
  ASSERT_TRUE(engine.answered(engine.start(fromA, BackendChoice::kInotify)));
  ASSERT_TRUE(engine.answered(engine.start(intoB, BackendChoice::kFanotify)));
  const std::string from = (dir / "a/x").string(), to = (dir / "b/x").string();
  fs::rename(from, to);
  const std::string inside = (dir / "b/x/new").string();
  ASSERT_TRUE(engine.stepUntil([&] { return whole.count(to, kRenamedDir) > 0 && intoB.count(to, kRenamedDir) > 0; }));
  dir.write("b/x/new");
  ASSERT_TRUE(
      engine.stepUntil([&] { return whole.count(inside, kCreatedFile) > 0 && intoB.count(inside, kCreatedFile) > 0; }));
  EXPECT_EQ(fromA.count(from, kRenamedDir), 1u) << fromA.describe();
  EXPECT_EQ(fromA.count(to, 0), 0u) << fromA.describe();
  EXPECT_EQ(whole.count(from, kRenamedDir), 1u) << whole.describe();
  EXPECT_EQ(whole.count(to, kRenamedDir), 1u) << whole.describe();
  EXPECT_EQ(whole.count(inside, kCreatedFile), 1u) << whole.describe();
  EXPECT_EQ(intoB.count(to, kRenamedDir), 1u) << intoB.describe();
  EXPECT_EQ(intoB.count(inside, kCreatedFile), 1u) << intoB.describe();
}

// A replay the store plans: what comes live meanwhile is held, and handed over after
// HistoryDone, once.
TEST(EngineHub, AReplayHoldsLiveChangesUntilItsHistoryIsHandedOver) {
  TempDir dir;
  fs::create_directories(dir / "root");
  const fs::path store = dir / "store";
  fs::create_directories(store);
  fs::permissions(store, fs::perms::owner_all);
  SteppedEngine engine(store.string());
  // From the first id: long before this process, so only the store can say what happened.
  EngineStream &stream = engine.stream({(dir / "root").string()}, 1);
  std::shared_ptr<fsevents::Command> start = engine.start(stream, BackendChoice::kInotify);
  // The roots are watched and the plan asked for in the first turn; the store answers later.
  engine.step();
  const std::string live = dir.write("root/live").string();
  ASSERT_TRUE(engine.answered(start));
  ASSERT_TRUE(engine.stepUntil([&] { return stream.count(live, kCreatedFile) > 0; }));
  size_t historyDone = stream.delivered().size(), liveAt = stream.delivered().size();
  for (size_t i = 0; i < stream.delivered().size(); ++i) {
    if (stream.delivered()[i].flags & kFSEventStreamEventFlagHistoryDone) historyDone = std::min(historyDone, i);
    if (stream.delivered()[i].path == live) liveAt = std::min(liveAt, i);
  }
  EXPECT_LT(historyDone, liveAt) << stream.describe();
  EXPECT_EQ(stream.count(live, kCreatedFile), 1u) << stream.describe();
}

}  // namespace
}  // namespace fsevents_tests
