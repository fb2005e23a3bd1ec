// Streams on real folders, over the real inotify service, as a client sees them.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>

#include "backend_under_test.h"
#include "store_setting.h"
#include "stream_recorder.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Without the file events flag a stream reports changed folders; kItems adds it, so that each file
// or folder is reported under its own path.
constexpr FSEventStreamCreateFlags kCFTypes = kFSEventStreamCreateFlagUseCFTypes;
constexpr FSEventStreamCreateFlags kItems = kCFTypes | kFSEventStreamCreateFlagFileEvents;

// Checks that ids strictly increase, so a repeated id fails as well. Events with id 0 are passed
// over and leave the previous id as it was.
void expectRisingIds(const std::vector<Seen> &events) {
  FSEventStreamEventId previous = 0;
  for (const Seen &seen : events) {
    if (seen.id == 0) continue;  // root changes
    EXPECT_GT(seen.id, previous) << seen.path;
    previous = seen.id;
  }
}

TEST(Delivery, ItemEventsForCreatedModifiedRenamedRemovedFiles) {
  // The folder is declared before the recorder and is therefore destroyed after it, so the stream
  // is gone before its folder is. The other tests keep this order.
  TempDir dir;
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  const std::string file = dir / "a.txt";
  const std::string renamed = dir / "b.txt";
  dir.write("a.txt");
  // Each step waits for its event before the next change is made, so a later flag cannot be
  // satisfied by an earlier step.
  ASSERT_TRUE(recorder.waitForEvent(file, kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile));
  std::ofstream(file, std::ios::app) << "more";
  ASSERT_TRUE(recorder.waitForEvent(file, kFSEventStreamEventFlagItemModified));
  fs::rename(file, renamed);
  ASSERT_TRUE(recorder.waitForEvent(renamed, kFSEventStreamEventFlagItemRenamed));
  // No wait is needed here: the old path's half of a rename comes before the new path's, so it has
  // already arrived.
  EXPECT_TRUE(recorder.has(file, kFSEventStreamEventFlagItemRenamed));
  fs::remove(renamed);
  ASSERT_TRUE(recorder.waitForEvent(renamed, kFSEventStreamEventFlagItemRemoved));
  expectRisingIds(recorder.events());
}

TEST(Delivery, RenameInsideTheTreeIsOldPathThenNewPathWithConsecutiveIds) {
  TempDir dir;
  // Made before the stream starts, so the rename is the only change made while it runs.
  dir.write("old");
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  fs::rename(dir / "old", dir / "new");
  EXPECT_TRUE(recorder.waitForRenamePair(dir / "old", dir / "new"));
}

TEST(Delivery, AFolderMovedWithinTheTreeReportsUnderItsNewPathAfterwards) {
  TempDir dir;
  fs::create_directories(dir / "old/inner");
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  fs::rename(dir / "old", dir / "new");
  // Waiting here means the move has been handled before the file is written. The file's path must
  // then be built from the folder's new name, even though the folder that changed, inner, was not
  // itself renamed.
  ASSERT_TRUE(recorder.waitForEvent(dir / "new", kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsDir));
  dir.write("new/inner/f");
  EXPECT_TRUE(recorder.waitForEvent(dir / "new/inner/f", kFSEventStreamEventFlagItemCreated));
  // No flags are given, so an event of whatever kind under the old path fails the test.
  EXPECT_FALSE(recorder.has(dir / "old/inner/f"));
}

TEST(Delivery, AFolderMovedInFromOutsideIsListedAndWatched) {
  SKIP_UNLESS_OVER_INOTIFY("fanotify, as macOS, tells of a folder moved in by its one event and lists nothing "
                           "(AFolderMovedInFromOutsideIsOneRenamedFolderThenWatched)");
  TempDir outside;
  TempDir dir;
  outside.write("tree/sub/f");
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  fs::rename(outside / "tree", dir / "tree");
  ASSERT_TRUE(recorder.waitForEvent(dir / "tree", kFSEventStreamEventFlagItemRenamed));
  // The file existed before the move and nobody creates it inside the watched tree, so this
  // creation can only come from listing the folder that was moved in.
  EXPECT_TRUE(recorder.waitForEvent(dir / "tree/sub/f", kFSEventStreamEventFlagItemCreated));
  // Written two levels down, to prove that the nested folder is watched and not just the one that
  // was moved.
  dir.write("tree/sub/g");
  EXPECT_TRUE(recorder.waitForEvent(dir / "tree/sub/g", kFSEventStreamEventFlagItemCreated));
}

// As on macOS: one event for the folder, which a client lists itself; what is done in it from
// then on is reported.
TEST(Delivery, AFolderMovedInFromOutsideIsOneRenamedFolderThenWatched) {
  SKIP_UNLESS_OVER_FANOTIFY("inotify must watch every folder moved in, and lists them as it does "
                            "(AFolderMovedInFromOutsideIsListedAndWatched)");
  TempDir outside;
  TempDir dir;
  outside.write("tree/sub/f");
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  fs::rename(outside / "tree", dir / "tree");
  ASSERT_TRUE(recorder.waitForEvent(dir / "tree", kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsDir));
  dir.write("tree/sub/g");
  ASSERT_TRUE(recorder.waitForEvent(dir / "tree/sub/g", kFSEventStreamEventFlagItemCreated));
  // The file f that came along inside the tree must not show up: only the folder itself and the
  // file written afterwards may.
  for (const Seen &seen : recorder.events())
    EXPECT_TRUE(seen.path == dir / "tree" || seen.path == dir / "tree/sub/g") << seen.path;
}

TEST(Delivery, FolderLevelStreamsReportTheChangedFolderWithASlashAndTheItemFlagsOfItsChanges) {
  TempDir dir;
  fs::create_directories(dir / "sub");
  StreamRecorder recorder({dir.path()}, {kCFTypes});
  ASSERT_TRUE(recorder.start());
  const FSEventStreamEventFlags createdFile = kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile;
  dir.write("sub/x");
  // The path is built as a string because the expected form ends in a slash. The flags describe
  // the file that was created, although the path names its folder.
  ASSERT_TRUE(recorder.waitForEvent(dir.path().string() + "/sub/", createdFile));
  // Creating a folder changes its parent, so the event is expected on the watched root, with the
  // folder flag taken from the new child.
  fs::create_directories(dir / "made");
  ASSERT_TRUE(recorder.waitForEvent(dir.path().string() + "/",
                                    kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsDir));
  for (const Seen &seen : recorder.events()) {
    EXPECT_EQ(seen.path.back(), '/') << seen.path;
    // Nothing is removed in this test, so a removal flag here would have been carried over from
    // somewhere else.
    EXPECT_FALSE(seen.flags & kFSEventStreamEventFlagItemRemoved) << seen.path;
  }
}

struct PathForm {
  const char *name;
  FSEventStreamCreateFlags flags;
};

class PathForms : public testing::TestWithParam<PathForm> {};

// Runs the same creation through each form in which a callback can receive paths, so the recorder
// must read all of them to the same path.
TEST_P(PathForms, CarryTheItemPath) {
  TempDir dir;
  StreamRecorder recorder({dir.path()}, {GetParam().flags | kFSEventStreamCreateFlagFileEvents});
  ASSERT_TRUE(recorder.start());
  dir.write("f");
  ASSERT_TRUE(recorder.waitForEvent(dir / "f", kFSEventStreamEventFlagItemCreated));
  // Only the extended form carries a file id, which must equal the inode number that stat gives.
  // The new file is the only change made, so the first event is taken to be its own.
  if (GetParam().flags & kFSEventStreamCreateFlagUseExtendedData) {
    struct stat status;
    ASSERT_EQ(stat((dir / "f").c_str(), &status), 0);
    EXPECT_EQ(recorder.events().front().fileId, static_cast<long long>(status.st_ino));
  }
}

INSTANTIATE_TEST_SUITE_P(Delivery, PathForms,
                         testing::Values(PathForm{"CStrings", 0}, PathForm{"CFStrings", kCFTypes},
                                         PathForm{"ExtendedData", kCFTypes | kFSEventStreamCreateFlagUseExtendedData}),
                         [](const testing::TestParamInfo<PathForm> &info) { return info.param.name; });

// A write asks nothing of the file system unless a client wants file ids; then it is looked at.
TEST(Delivery, WithExtendedDataAFileThatIsOnlyWrittenCarriesItsFileId) {
  TempDir dir;
  // Written before the stream starts, so the id cannot have been learned from a creation event.
  // Appending later keeps the same inode, so the status read here stays valid.
  const std::string file = dir.write("existing");
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  StreamRecorder recorder({dir.path()}, {kItems | kFSEventStreamCreateFlagUseExtendedData});
  ASSERT_TRUE(recorder.start());
  std::ofstream(file, std::ios::app) << "more";
  ASSERT_TRUE(recorder.waitForEvent(file, kFSEventStreamEventFlagItemModified));
  for (const Seen &seen : recorder.events())
    if (seen.path == file) EXPECT_EQ(seen.fileId, static_cast<long long>(status.st_ino));
}

TEST(Delivery, LatencyMergesOperationsOnOnePathIntoOneEventUntilFlushed) {
  TempDir dir;
  // With a latency of an hour the timer cannot fire during the test, so whatever arrives was
  // delivered by the flush.
  StreamRecorder recorder({dir.path()}, {kItems, 3600.0});
  ASSERT_TRUE(recorder.start());
  const std::string file = dir / "f";
  dir.write("f");
  std::ofstream(file, std::ios::app) << "more";
  fs::remove(file);
  FSEventStreamFlushSync(recorder.stream());
  // One batch holding one event: the three operations were merged, and nothing was sent ahead of
  // the flush.
  ASSERT_EQ(recorder.batchSizes(), std::vector<size_t>{1});
  const FSEventStreamEventFlags all =
      kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemModified | kFSEventStreamEventFlagItemRemoved;
  // The mask leaves out other flags that may be set as well, such as the one saying that the item
  // is a file.
  EXPECT_EQ(recorder.events().front().flags & all, all);
  // The merged event carries the id of its last part, so a restart from it repeats none of them.
  EXPECT_EQ(FSEventStreamGetLatestEventId(recorder.stream()), recorder.events().front().id);
}

TEST(Delivery, NoDeferDeliversTheFirstEventAfterAQuietSpellAtOnce) {
  TempDir dir;
  // The hour of latency makes the wait meaningful: the event can arrive in time only if the first
  // one is not held back.
  StreamRecorder recorder({dir.path()}, {kItems | kFSEventStreamCreateFlagNoDefer, 3600.0});
  ASSERT_TRUE(recorder.start());
  dir.write("f");
  EXPECT_TRUE(recorder.waitForEvent(dir / "f", kFSEventStreamEventFlagItemCreated));
}

TEST(Delivery, FlushAsyncReturnsTheLastIdQueuedAndDeliversPromptly) {
  TempDir dir;
  StreamRecorder recorder({dir.path()}, {kItems, 3600.0});
  ASSERT_TRUE(recorder.start());
  // Nothing has happened yet, so there is no queued id to return.
  EXPECT_EQ(FSEventStreamFlushAsync(recorder.stream()), 0u);
  dir.write("f");
  // The write reaches the stream some time after the call returns, so the flush is repeated until
  // it reports a queued id.
  ASSERT_TRUE(recorder.runUntil([&] { return FSEventStreamFlushAsync(recorder.stream()) != 0; }));
  ASSERT_TRUE(recorder.waitForEvent(dir / "f"));
  FSEventStreamFlushSync(recorder.stream());
  // Once everything is delivered, the call returns the id of the last delivered event rather than
  // going back to zero.
  EXPECT_EQ(FSEventStreamFlushAsync(recorder.stream()), FSEventStreamGetLatestEventId(recorder.stream()));
}

TEST(Delivery, AFolderFilledAtFullSpeedLosesNoneOfItsFiles) {
  TempDir dir;
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  std::vector<std::string> files;
  // The folders and their 3 x 20 = 60 files are made without a pause, so files may exist before
  // their new folder is watched. None of them may be missed for that reason.
  fs::create_directories(dir / "a/b/c");
  for (const char *folder : {"a", "a/b", "a/b/c"})
    for (int i = 0; i < 20; ++i) files.push_back(dir.write(std::string(folder) + "/f" + std::to_string(i)));
  // The result is not checked here, because the loop below then names each file that is missing
  // instead of failing with a single timeout.
  recorder.runUntil([&] {
    for (const std::string &file : files)
      if (!recorder.has(file, kFSEventStreamEventFlagItemCreated)) return false;
    return true;
  });
  for (const std::string &file : files) EXPECT_TRUE(recorder.has(file, kFSEventStreamEventFlagItemCreated)) << file;
}

TEST(Delivery, ARootThatDoesNotExistYetIsWatchedOnceItAppears) {
  TempDir dir;
  const std::string root = dir / "later";
  StreamRecorder recorder({root});
  ASSERT_TRUE(recorder.start());
  fs::create_directories(root);
  // The appearance of the root is itself an event. Waiting for it also ensures that the root is
  // known before a file is written into it.
  ASSERT_TRUE(recorder.waitForEvent(root, kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsDir));
  dir.write("later/f");
  EXPECT_TRUE(recorder.waitForEvent(root + "/f", kFSEventStreamEventFlagItemCreated));
}

TEST(Delivery, WatchRootReportsTheWatchedFolderMovingWithIdZeroAndThePathAsGiven) {
  TempDir dir;
  fs::create_directories(dir / "watched");
  // The extra "/./" makes the given path differ from its normalised form, so the test can tell
  // which of the two the event carries.
  const std::string given = dir.path().string() + "/./watched";
  StreamRecorder recorder({given}, {kItems | kFSEventStreamCreateFlagWatchRoot});
  ASSERT_TRUE(recorder.start());
  fs::rename(dir / "watched", dir / "moved");
  ASSERT_TRUE(recorder.waitForEvent(given, kFSEventStreamEventFlagRootChanged));
  // Brings out whatever is still queued, so that a second root change would be counted below.
  FSEventStreamFlushSync(recorder.stream());
  int rootChanges = 0;
  for (const Seen &seen : recorder.events()) {
    if (!(seen.flags & kFSEventStreamEventFlagRootChanged)) continue;
    ++rootChanges;
    EXPECT_EQ(seen.id, 0u);
  }
  EXPECT_EQ(rootChanges, 1);
}

TEST(Delivery, NothingArrivesWhileStoppedAndARestartDeliversWhatHappenedMeanwhile) {
  TempDir dir;
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  dir.write("before");
  ASSERT_TRUE(recorder.waitForEvent(dir / "before"));
  FSEventStreamStop(recorder.stream());
  dir.write("during");
  // The flush and one pass of the run loop give a wrongly queued event its chance to arrive, so
  // that its absence means something.
  FSEventStreamFlushSync(recorder.stream());
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
  EXPECT_FALSE(recorder.has(dir / "during"));
  // The same stream is started again, not a new one, and must go on from where it stopped.
  ASSERT_TRUE(recorder.start());
  EXPECT_TRUE(recorder.waitForEvent(dir / "during", kFSEventStreamEventFlagItemCreated));
}

TEST(Delivery, ExcludedFoldersReportNothingInsideThem) {
  TempDir dir;
  fs::create_directories(dir / "skip");
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  // Set after the start: effective at once.
  CFArrayRef skip = createStringArray({dir / "skip"});
  ASSERT_TRUE(FSEventStreamSetExclusionPaths(recorder.stream(), skip));
  CFRelease(skip);
  dir.write("skip/hidden");
  dir.write("seen");
  // The visible file is written after the hidden one, so its arrival shows that the stream has got
  // past the hidden write. The flush then brings out whatever is still waiting.
  ASSERT_TRUE(recorder.waitForEvent(dir / "seen"));
  FSEventStreamFlushSync(recorder.stream());
  EXPECT_FALSE(recorder.has(dir / "skip/hidden"));
}

TEST(Delivery, MoreThanEightExclusionPathsAreRefused) {
  TempDir dir;
  StreamRecorder recorder({dir.path()});
  // One more than the limit of eight. The entries are all the same path, so it is the length of
  // the array that counts, not how many different folders it names.
  std::vector<std::string> nine(9, dir / "x");
  CFArrayRef paths = createStringArray(nine);
  EXPECT_FALSE(FSEventStreamSetExclusionPaths(recorder.stream(), paths));
  CFRelease(paths);
  // An empty list is accepted, and so is a call on a stream that was never started.
  CFArrayRef none = createStringArray({});
  EXPECT_TRUE(FSEventStreamSetExclusionPaths(recorder.stream(), none));
  CFRelease(none);
}

// A stream that watches the folder from `since` on, while the test changes it, then goes.
struct WatchedPeriod {
  FSEventStreamEventId since;
  FSEventStreamEventId until;
};

// Runs `change` under a stream of its own and returns the ids from just before and just after it.
// The stream ends when the function returns, so whatever the caller does next happens unwatched.
WatchedPeriod watchWhile(const TempDir &dir, const std::function<void()> &change) {
  StreamRecorder live({dir.path()});
  EXPECT_TRUE(live.start());
  const FSEventStreamEventId since = FSEventsGetCurrentEventId();
  change();
  // The flush comes before the second id is read, so that the events of the change have been taken
  // in and lie at or below `until`.
  FSEventStreamFlushSync(live.stream());
  return {since, FSEventsGetCurrentEventId()};
}

TEST(Delivery, HistoryIsReplayedThenHistoryDone) {
  TempDir dir;
  // Still watched when the replay begins: the journal holds all there is.
  StreamRecorder live({dir.path()});
  ASSERT_TRUE(live.start());
  const FSEventStreamEventId since = FSEventsGetCurrentEventId();
  dir.write("old");
  ASSERT_TRUE(live.waitForEvent(dir / "old"));
  // Starts from the id taken before the file was written, with no latency, so the creation has to
  // come from recorded history.
  StreamRecorder recorder({dir.path()}, {kItems, 0.0, since});
  ASSERT_TRUE(recorder.start());
  ASSERT_TRUE(recorder.runUntil([&] { return recorder.has(dir.path(), kFSEventStreamEventFlagHistoryDone); }));
  const std::vector<Seen> &events = recorder.events();
  // At least the file's own event and the marker that ends the replay; the checks below need both
  // ends of the list.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().path, dir / "old");
  EXPECT_TRUE(events.back().flags & kFSEventStreamEventFlagHistoryDone);
  // The folder was watched for the whole period, so the replay has no gap to own up to and must
  // not ask for a rescan.
  EXPECT_FALSE(recorder.has(dir.path(), kFSEventStreamEventFlagMustScanSubDirs));
  expectRisingIds(events);
}

// Changes made while nothing watched the folder were never recorded. Without a store the
// replay says rescan; with one, the folder's snapshot from when it was let go of shows them.
struct UnwatchedPeriodCase {
  const char *name;
  bool store;
};

// GoogleTest finds this overload by the parameter's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const UnwatchedPeriodCase &c, std::ostream *out) { *out << c.name; }

class UnwatchedPeriod : public testing::TestWithParam<UnwatchedPeriodCase> {};

TEST_P(UnwatchedPeriod, IsNeverASilentGap) {
  // Filled only in the case without a store, and declared first so that it outlives every stream
  // in the test.
  std::optional<testing_support::StoreSetting> off;
  if (!GetParam().store) off.emplace("off");
  TempDir dir;
  // One file is written while a stream watches and the next after that stream has gone, so the
  // replay has to account for both a recorded and an unrecorded change.
  const WatchedPeriod period = watchWhile(dir, [&] { dir.write("seen"); });
  dir.write("unseen");
  // What counts as being told depends on the case: with a store the unseen file itself must be
  // reported, without one a rescan of the whole folder.
  auto told = [&](const StreamRecorder &replay) {
    return GetParam().store ? replay.arrived(dir / "unseen", kFSEventStreamEventFlagItemCreated)
                            : replay.arrived(dir.path(), kFSEventStreamEventFlagMustScanSubDirs);
  };
  StreamRecorder recorder({dir.path()}, {kItems, 0.0, period.since});
  ASSERT_TRUE(recorder.start());
  ASSERT_TRUE(recorder.runUntil([&] { return recorder.has(dir.path(), kFSEventStreamEventFlagHistoryDone); }));
  EXPECT_TRUE(told(recorder));
  EXPECT_TRUE(recorder.has(dir / "seen", kFSEventStreamEventFlagItemCreated));
  // From the end of what was watched on, nothing was recorded either.
  StreamRecorder later({dir.path()}, {kItems, 0.0, period.until});
  ASSERT_TRUE(later.start());
  ASSERT_TRUE(later.runUntil([&] { return later.has(dir.path(), kFSEventStreamEventFlagHistoryDone); }));
  EXPECT_TRUE(told(later));
  // A replay starts after the id it is given, so a change that was recorded before `until` must
  // not be repeated.
  EXPECT_FALSE(later.has(dir / "seen")) << "watched before `until`";
}

INSTANTIATE_TEST_SUITE_P(Delivery, UnwatchedPeriod,
                         testing::Values(UnwatchedPeriodCase{"JournalOnly", false}, UnwatchedPeriodCase{"Store", true}),
                         [](const testing::TestParamInfo<UnwatchedPeriodCase> &info) { return info.param.name; });

TEST(Delivery, TwoStreamsOnOneFolderBothSeeItAndOneGoingLeavesTheOther) {
  TempDir dir;
  StreamRecorder staying({dir.path()});
  ASSERT_TRUE(staying.start());
  {
    // This stream is folder-level while the other reports items, so one write must reach each in
    // its own form. It is destroyed at the end of the block, before the last file is written.
    StreamRecorder going({dir.path()}, {kCFTypes});
    ASSERT_TRUE(going.start());
    dir.write("both");
    ASSERT_TRUE(going.waitForEvent(dir.path().string() + "/"));
    ASSERT_TRUE(staying.waitForEvent(dir / "both"));
  }
  dir.write("after");
  EXPECT_TRUE(staying.waitForEvent(dir / "after"));
}

TEST(Delivery, MountingAndUnmountingUnderAWatchedFolderAreEventsAndTheNewFileSystemIsWatched) {
  TempDir dir;
  fs::create_directories(dir / "mnt");
  // Kept in a variable of its own because the guard below holds a pointer to it; being declared
  // earlier, it is destroyed later.
  const std::string point = dir / "mnt";
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  // Mounting needs privileges that many test environments do not give, so a refusal skips the test
  // rather than failing it.
  if (mount("none", point.c_str(), "tmpfs", 0, nullptr) != 0) GTEST_SKIP() << "cannot mount here: " << errno;
  // Whatever fails below, the folder is not left mounted.
  std::unique_ptr<const std::string, void (*)(const std::string *)> mounted(
      &point, [](const std::string *p) { umount2(p->c_str(), MNT_DETACH); });
  ASSERT_TRUE(recorder.waitForEvent(point, kFSEventStreamEventFlagMount));
  dir.write("mnt/on-tmpfs");
  EXPECT_TRUE(recorder.waitForEvent(point + "/on-tmpfs", kFSEventStreamEventFlagItemCreated));
  // Unmounted by hand to produce the event. The guard still runs at the end and its call then
  // finds nothing mounted, which it ignores.
  ASSERT_EQ(umount(point.c_str()), 0);
  EXPECT_TRUE(recorder.waitForEvent(point, kFSEventStreamEventFlagUnmount));
}

TEST(Delivery, ACallbackMayInvalidateAndReleaseItsOwnStream) {
  TempDir dir;
  StreamRecorder recorder({dir.path()});
  // The callback takes its own stream apart in the order the API requires: stop, invalidate, then
  // release. The code that called it must therefore not touch the stream again unless it holds a
  // reference of its own.
  recorder.afterBatch = [](StreamRecorder &self) {
    FSEventStreamStop(self.stream());
    FSEventStreamInvalidate(self.stream());
    FSEventStreamRelease(self.stream());
    // Makes the recorder drop its pointer, so that it does not release the stream a second time
    // when it is destroyed. The test also waits for that pointer to become null.
    self.forget();
  };
  ASSERT_TRUE(recorder.start());
  dir.write("f");
  ASSERT_TRUE(recorder.runUntil([&] { return recorder.stream() == nullptr; }));
}

}  // namespace
}  // namespace fsevents_tests
