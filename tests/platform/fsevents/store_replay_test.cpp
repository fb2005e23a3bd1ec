// Replays that the journal of this process cannot give, so the event store plans them: how they
// meet live delivery, purges, a process that exits with its stream still started, and roots
// recorded with exclusions. Real folders, the real inotify service, this test's own store.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device_store.h"
#include "event_store.h"
#include "stream.h"
#include "event_ids.h"
#include "devices.h"
#include "journal.h"
#include "store_setting.h"
#include "stream_recorder.h"
#include "temp_dir.h"
#include "volumes.h"
#include "wait_for.h"

namespace fsevents_tests {
namespace store_replay {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr FSEventStreamCreateFlags kItems = kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents;
constexpr FSEventStreamEventFlags kRescan = kFSEventStreamEventFlagMustScanSubDirs;

bool isHistoryDone(const Seen &seen) { return seen.flags & kFSEventStreamEventFlagHistoryDone; }

// Watches the folder while `change` runs and until its last change arrives, then lets go of it:
// the id from before the change. The journal of this process does not reach past that.
FSEventStreamEventId watchedThenLetGo(const TempDir &dir, const std::function<std::string()> &change) {
  StreamRecorder live({dir.path()});
  EXPECT_TRUE(live.start());
  const FSEventStreamEventId since = FSEventsGetCurrentEventId();
  const std::string last = change();
  EXPECT_TRUE(live.waitForEvent(last));
  return since;
}

// A writer at full speed across the start of a replaying stream: each of its files is reported
// once at least, the history up to HistoryDone with ids no higher than its own, and what came
// while the replay was planned after it, with higher ids.
TEST(StoreReplay, HistoryThenHistoryDoneThenWhatCameMeanwhileWithNothingLostBetween) {
  TempDir dir;
  const FSEventStreamEventId since = watchedThenLetGo(dir, [&] { return dir.write("seen").string(); });
  std::atomic<bool> writing{true};
  std::atomic<int> made{0};
  // Files, not folders: each folder would take a watch of the machine's shared budget, and a
  // slow start (under a sanitizer) would let the writer take all of it. Bounded all the same.
  std::thread writer([&] {
    for (int i = 0; (writing || i < 200) && i < 20000; ++i) {
      dir.write("w" + std::to_string(i));
      made = i + 1;
    }
  });
  StreamRecorder replay({dir.path()}, {kItems, 0.0, since});
  ASSERT_TRUE(replay.start());
  writing = false;
  writer.join();
  const std::string last = dir / ("w" + std::to_string(made - 1));
  ASSERT_TRUE(replay.waitForEvent(last, kFSEventStreamEventFlagItemCreated));
  const std::vector<Seen> &events = replay.events();
  const auto done = std::find_if(events.begin(), events.end(), isHistoryDone);
  ASSERT_NE(done, events.end());
  EXPECT_EQ(std::count_if(events.begin(), events.end(), isHistoryDone), 1);
  std::set<std::string> reported;
  for (auto seen = events.begin(); seen != events.end(); ++seen) {
    reported.insert(seen->path);
    if (seen < done) {
      EXPECT_LE(seen->id, done->id) << seen->path << " before HistoryDone";
    } else if (seen > done) {
      EXPECT_GT(seen->id, done->id) << seen->path << " after HistoryDone";
    }
  }
  EXPECT_TRUE(reported.count(dir / "seen"));
  for (int i = 0; i < made; ++i) EXPECT_TRUE(reported.count(dir / ("w" + std::to_string(i)))) << "w" << i;
}

struct PurgeCase {
  const char *name;
  bool store;
};

void PrintTo(const PurgeCase &c, std::ostream *out) { *out << c.name; }

class PurgedHistory : public testing::TestWithParam<PurgeCase> {};

// While a stream still watches the folder, as when the journal of this process holds it all.
TEST_P(PurgedHistory, IsToBeRescannedNeverReplayedNorSilent) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may purge";
  std::optional<testing_support::StoreSetting> off;
  if (!GetParam().store) off.emplace("off");
  TempDir dir;
  struct stat status {};
  ASSERT_EQ(stat(dir.path().c_str(), &status), 0);
  StreamRecorder live({dir.path()});
  ASSERT_TRUE(live.start());
  const FSEventStreamEventId since = FSEventsGetCurrentEventId();
  // One change, all of it reported before the purge.
  fs::create_directory(dir / "purged");
  ASSERT_TRUE(live.waitForEvent(dir / "purged"));
  ASSERT_TRUE(FSEventsPurgeEventsForDeviceUpToEventId(status.st_dev, FSEventsGetCurrentEventId()));
  StreamRecorder replay({dir.path()}, {kItems, 0.0, since});
  ASSERT_TRUE(replay.start());
  ASSERT_TRUE(replay.runUntil([&] { return replay.has(dir.path(), kFSEventStreamEventFlagHistoryDone); }));
  EXPECT_TRUE(replay.arrived(dir.path(), kRescan | kFSEventStreamEventFlagUserDropped));
  EXPECT_FALSE(replay.has(dir / "purged")) << "purged history replayed";
}

INSTANTIATE_TEST_SUITE_P(StoreReplay, PurgedHistory,
                         testing::Values(PurgeCase{"JournalOnly", false}, PurgeCase{"Store", true}),
                         [](const testing::TestParamInfo<PurgeCase> &info) { return info.param.name; });

// Recording periods of the folder this process has not ended, as the store holds them.
size_t openRecordingsOf(const std::string &folder) {
  struct stat status {};
  stat(folder.c_str(), &status);
  const std::optional<fsevents::Volume> volume = fsevents::volumeOf(status.st_dev, fsevents::mounts());
  const std::optional<std::string> relative = volume ? fsevents::volumePath(*volume, folder) : std::nullopt;
  if (!relative) return 0;
  size_t open = 0;
  for (const auto &file : fs::directory_iterator(std::getenv("FSEVENTS_STORE"))) {
    if (file.path().extension() != ".sqlite") continue;
    fsevents::DeviceStore reader(file.path().string(), 0);
    for (const fsevents::RecordingRow &row : reader.recordings())
      if (row.root == *relative && !row.ended) ++open;
  }
  return open;
}

struct LetGoCase {
  const char *name;
  // Exclusion lists set one after the other once the stream has started.
  std::vector<std::vector<std::string>> exclusions;
};

void PrintTo(const LetGoCase &c, std::ostream *out) { *out << c.name; }

class LetGo : public testing::TestWithParam<LetGoCase> {};

// Another stream keeps the service running: a period left open would claim the folder's changes
// as recorded for as long as it runs.
TEST_P(LetGo, EndsEveryRecordingPeriodOfTheFolder) {
  TempDir elsewhere;
  StreamRecorder keeper({elsewhere.path()});
  ASSERT_TRUE(keeper.start());
  TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  {
    StreamRecorder live({dir.path()});
    ASSERT_TRUE(live.start());
    for (const std::vector<std::string> &names : GetParam().exclusions) {
      std::vector<std::string> paths;
      for (const std::string &name : names) paths.push_back(dir / name);
      CFArrayRef array = createStringArray(paths);
      EXPECT_TRUE(FSEventStreamSetExclusionPaths(live.stream(), array));
      CFRelease(array);
    }
    fs::create_directory(dir / "seen");
    ASSERT_TRUE(live.waitForEvent(dir / "seen"));
    // Written (a heartbeat at the latest), so that the test looks at what is there.
    ASSERT_TRUE(testing_support::waitFor([&] { return openRecordingsOf(dir.path()) > 0; }));
  }
  EXPECT_TRUE(testing_support::waitFor([&] { return openRecordingsOf(dir.path()) == 0; }))
      << openRecordingsOf(dir.path()) << " recording periods left open";
}

INSTANTIATE_TEST_SUITE_P(StoreReplay, LetGo,
                         testing::Values(LetGoCase{"NoExclusions", {}}, LetGoCase{"ExclusionsSetTwice", {{"a"}, {"a"}}},
                                         LetGoCase{"ExclusionsChanged", {{"a"}, {"b"}, {}}}),
                         [](const testing::TestParamInfo<LetGoCase> &info) { return info.param.name; });

// A stream on a folder that holds the store: its writing, told and recorded, would be written
// again without end.
TEST(StoreReplay, TheStoresOwnWritingIsNeitherReportedNorRecorded) {
  TempDir dir;
  const std::string store = dir / "store";
  testing_support::StoreSetting inside(store);
  StreamRecorder live({dir.path()});
  ASSERT_TRUE(live.start());
  const FSEventStreamEventId since = FSEventsGetCurrentEventId();
  dir.write("f");
  ASSERT_TRUE(live.waitForEvent(dir / "f"));
  // Until the store has written what it was handed.
  auto written = [&] {
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(store, error))
      if (entry.path().string().size() > 4 && entry.path().string().substr(entry.path().string().size() - 4) == "-wal" &&
          fs::file_size(entry.path(), error) > 0)
        return true;
    return false;
  };
  ASSERT_TRUE(live.runUntil(written));
  dir.write("after-writing");
  ASSERT_TRUE(live.waitForEvent(dir / "after-writing"));
  StreamRecorder replay({dir.path()}, {kItems, 0.0, since});
  ASSERT_TRUE(replay.start());
  ASSERT_TRUE(replay.runUntil([&] { return replay.has(dir.path(), kFSEventStreamEventFlagHistoryDone); }));
  for (const StreamRecorder *recorder : {&live, &replay})
    for (const Seen &seen : recorder->events()) EXPECT_FALSE(seen.path.rfind(store, 0) == 0) << seen.path;
}

// The store's folder at a root or above it: only its own files are its writing; every change of
// the user's there is reported live and recorded.
TEST(StoreReplay, AStoreFolderAtOrAboveARootHoldsTheUsersChangesToo) {
  for (const char *root : {"", "w"}) {
    TempDir dir;
    fs::create_directory(dir / "w");
    testing_support::StoreSetting inside(dir.path());
    const std::string watched = *root ? (dir / root).string() : dir.path().string();
    FSEventStreamEventId since = 0;
    {
      StreamRecorder live({watched});
      ASSERT_TRUE(live.start());
      since = FSEventsGetCurrentEventId();
      dir.write("w/f");
      EXPECT_TRUE(live.waitForEvent(dir / "w/f")) << "root " << watched;
    }
    StreamRecorder replay({watched}, {kItems, 0.0, since});
    ASSERT_TRUE(replay.start());
    ASSERT_TRUE(replay.runUntil([&] { return replay.has(watched, kFSEventStreamEventFlagHistoryDone); }));
    EXPECT_TRUE(replay.has(dir / "w/f", kFSEventStreamEventFlagItemCreated)) << "root " << watched;
    for (const Seen &seen : replay.events())
      EXPECT_EQ(seen.path.find(".sqlite"), std::string::npos) << seen.path;
  }
}

// Another process recording into the same store takes ids as fast as it can: still, the two
// halves of each rename get ids one after the other.
TEST(StoreReplay, ARenamesHalvesHaveConsecutiveIdsWhileAnotherProcessTakesIds) {
  TempDir dir, store;
  testing_support::StoreSetting setting(store.path());
  for (int i = 0; i < 100; ++i) dir.write("a" + std::to_string(i));
  StreamRecorder live({dir.path()});
  ASSERT_TRUE(live.start());
  auto *stop = static_cast<std::atomic<bool> *>(
      mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(stop, MAP_FAILED);
  new (stop) std::atomic<bool>(false);
  // The child maps the store's counter as the parent does: another recorder of the store.
  const pid_t other = fork();
  if (other == 0) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop->load() && std::chrono::steady_clock::now() < bound) fsevents::nextEventId();
    _exit(0);
  }
  for (int i = 0; i < 100; ++i) fs::rename(dir / ("a" + std::to_string(i)), dir / ("b" + std::to_string(i)));
  const bool seen = live.waitForEvent(dir / "b99", kFSEventStreamEventFlagItemRenamed);
  stop->store(true);
  waitpid(other, nullptr, 0);
  munmap(stop, sizeof(std::atomic<bool>));
  ASSERT_TRUE(seen);
  auto idOf = [&](const std::string &path) -> std::optional<FSEventStreamEventId> {
    for (const Seen &event : live.events())
      if (event.path == path && (event.flags & kFSEventStreamEventFlagItemRenamed)) return event.id;
    return std::nullopt;
  };
  int pairs = 0;
  for (int i = 0; i < 100; ++i) {
    const auto from = idOf(dir / ("a" + std::to_string(i))), to = idOf(dir / ("b" + std::to_string(i)));
    if (!from || !to) continue;
    ++pairs;
    EXPECT_EQ(*to, *from + 1) << "rename " << i;
  }
  EXPECT_GT(pairs, 90);
}

// A change the service gave an id before a purge and recorded after it is purged too.
TEST(StoreReplay, AJournalPurgeIsHistoryLostForChangesRecordedAfterItToo) {
  fsevents::Journal journal(16);
  journal.record(1, 100, 1.0, "/a", kFSEventStreamEventFlagItemCreated, 0);
  journal.purge(1, 102);
  journal.record(1, 101, 2.0, "/b", kFSEventStreamEventFlagItemCreated, 0);
  journal.record(1, 103, 3.0, "/c", kFSEventStreamEventFlagItemCreated, 0);
  const std::vector<fsevents::JournalEntry> left = journal.since(0, [](const std::string &) { return true; });
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().path, "/c");
  EXPECT_TRUE(journal.lostSince(1, 101));
  EXPECT_FALSE(journal.lostSince(1, 102));
}

// More changes than a stream holds for its client at once (Stream::kMaxHeld), written to the
// store as the service would hand them over (quicker than making files): their ids, in order.
// Its writer may fall far behind on a busy machine, so its queue is made to take them all: a
// queue bound would drop whole hand-overs (told as a rescan), and this history is to be whole.
std::vector<FSEventStreamEventId> recordMoreThanAStreamHolds(const TempDir &dir, const TempDir &storeDir,
                                                             FSEventStreamEventId &since) {
  const int count = static_cast<int>(fsevents::Stream::kMaxHeld) + 20000;
  struct stat status {};
  stat(dir.path().c_str(), &status);
  std::vector<FSEventStreamEventId> recorded;
  fsevents::EventStore::Limits limits;
  limits.queuedChanges = static_cast<size_t>(count);
  fsevents::EventStore store(storeDir.path().string(), limits);
  store.beginRecording(dir.path(), {});
  since = fsevents::currentEventId();
  for (int i = 0; i < count; ++i) {
    const FSEventStreamEventId id = fsevents::nextEventId();
    recorded.push_back(id);
    store.record({id, status.st_dev, dir / ("f" + std::to_string(i)),
                  kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile, CFAbsoluteTimeGetCurrent(),
                  static_cast<uint64_t>(i + 1)});
  }
  store.flush();
  return recorded;
}

// All of them, in id order, then HistoryDone with an id no lower than any of them; none collapsed,
// and no rescan in place of any (the time after them, which nobody recorded, is one).
void expectWholeInIdOrder(const std::vector<Seen> &events, const std::vector<FSEventStreamEventId> &recorded) {
  const auto done = std::find_if(events.begin(), events.end(), isHistoryDone);
  ASSERT_NE(done, events.end());
  std::vector<FSEventStreamEventId> replayed;
  for (auto seen = events.begin(); seen != done; ++seen) {
    EXPECT_FALSE(seen->flags & kFSEventStreamEventFlagUserDropped) << seen->path;
    EXPECT_FALSE((seen->flags & kRescan) && seen->id <= recorded.back()) << "a rescan at " << seen->id;
    if (seen->flags & kFSEventStreamEventFlagItemCreated) replayed.push_back(seen->id);
    ASSERT_LE(seen->id, done->id) << seen->path << " stands before HistoryDone";
    if (seen != events.begin()) ASSERT_LT(std::prev(seen)->id, seen->id) << seen->path;
  }
  EXPECT_EQ(replayed.size(), recorded.size());
  EXPECT_TRUE(replayed == recorded);
}

// A long replay waits for its client rather than collapse: one slow over its first batch, as a
// busy host is, and one that stops its stream after the first batch and starts it again later.
TEST(StoreReplay, AReplayLongerThanAStreamHoldsComesWholeInIdOrderThenHistoryDone) {
  for (const bool stops : {false, true}) {
    TempDir dir, storeDir;
    testing_support::StoreSetting setting(storeDir.path());
    FSEventStreamEventId since = 0;
    const std::vector<FSEventStreamEventId> recorded = recordMoreThanAStreamHolds(dir, storeDir, since);
    StreamRecorder replay({dir.path()}, {kItems, 0.0, since});
    bool first = true;
    replay.afterBatch = [&](StreamRecorder &recorder) {
      if (!std::exchange(first, false)) return;
      if (stops)
        FSEventStreamStop(recorder.stream());
      else
        std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    ASSERT_TRUE(replay.start());
    if (stops) {
      ASSERT_TRUE(replay.runUntil([&] { return !first; }));
      ASSERT_TRUE(replay.start());
    }
    ASSERT_TRUE(replay.runUntil([&] { return replay.has(dir.path(), kFSEventStreamEventFlagHistoryDone); }))
        << (stops ? "stopped and started again" : "slow");
    expectWholeInIdOrder(replay.events(), recorded);
  }
}

// The program exits without stopping its stream, as a host may: the service snapshots the
// folder first, so a later replay shows what changed after the exit instead of a rescan.
TEST(StoreReplay, AProcessThatExitsWithItsStreamStartedLeavesASnapshotOfItsFolder) {
  TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Left started on purpose: nothing is torn down.
    auto *live = new StreamRecorder({dir.path()});
    if (!live->start() || !live->waitForEvent(dir.write("before-exit"))) _exit(1);
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the exit ended by signal " << WTERMSIG(status);
  const FSEventStreamEventId since = FSEventsGetCurrentEventId();
  dir.write("after-exit");
  StreamRecorder replay({dir.path()}, {kItems, 0.0, since});
  ASSERT_TRUE(replay.start());
  ASSERT_TRUE(replay.runUntil([&] { return replay.has(dir.path(), kFSEventStreamEventFlagHistoryDone); }));
  EXPECT_TRUE(replay.arrived(dir / "after-exit", kFSEventStreamEventFlagItemCreated));
  EXPECT_FALSE(replay.has(dir.path(), kRescan));
  EXPECT_FALSE(replay.has(dir / "before-exit")) << "in the snapshot already";
}

// A folder left out of the only stream that watched the root was not recorded: a replay of
// the whole root says so.
TEST(StoreReplay, AFolderExcludedWhileTheRootWasRecordedIsNotPassedOffAsRecorded) {
  TempDir dir;
  fs::create_directories(dir / "skip");
  FSEventStreamEventId before = 0;
  {
    StreamRecorder live({dir.path()});
    CFArrayRef skip = createStringArray({dir / "skip"});
    EXPECT_TRUE(FSEventStreamSetExclusionPaths(live.stream(), skip));
    CFRelease(skip);
    ASSERT_TRUE(live.start());
    before = FSEventsGetCurrentEventId();
    dir.write("skip/hidden");
    dir.write("shown");
    ASSERT_TRUE(live.waitForEvent(dir / "shown"));
  }
  StreamRecorder replay({dir.path()}, {kItems, 0.0, before});
  ASSERT_TRUE(replay.start());
  ASSERT_TRUE(replay.runUntil([&] { return replay.has(dir.path(), kFSEventStreamEventFlagHistoryDone); }));
  EXPECT_TRUE(replay.has(dir / "skip/hidden") || replay.arrived(dir.path(), kRescan)) << "a silent gap in the excluded folder";
  EXPECT_TRUE(replay.arrived(dir / "shown", kFSEventStreamEventFlagItemCreated));
}

}  // namespace
}  // namespace store_replay
}  // namespace fsevents_tests
