// History replay and the flags and paths of events, on real folders over the real inotify
// service: what a client that saves its last id, or reads the item flags, relies on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "stream_recorder.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Without FileEvents an event names the folder that changed, its path ending in '/'; with it, the
// item itself. A write to a/old is seen as "a/" in the first kind of stream and as "a/old" in the
// second.
constexpr FSEventStreamCreateFlags kFolderLevel = kFSEventStreamCreateFlagUseCFTypes;
constexpr FSEventStreamCreateFlags kItemLevel = kFolderLevel | kFSEventStreamCreateFlagFileEvents;

std::string flagsText(FSEventStreamEventFlags flags) {
  // Holds "0x", the eight hex digits of a 32-bit value and the terminator, 11 bytes at most.
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", flags);
  return text;
}

// Goes at the end of failure messages. The quotes keep an empty path visible, which is how a
// change of a device's own root is reported.
std::string seenText(const std::vector<Seen> &events) {
  std::string text = "; seen:";
  for (const Seen &seen : events)
    text += "\n  '" + seen.path + "' " + flagsText(seen.flags) + " " + std::to_string(seen.id);
  return text;
}

// Tests the one bit, so a marker merged with another event is still found; the HistoryDone test
// then compares the whole flags to tell that such a merge happened.
bool isHistoryDone(const Seen &seen) { return seen.flags & kFSEventStreamEventFlagHistoryDone; }

// Starts a stream from `sinceWhen` and turns the run loop until its replay has ended.
testing::AssertionResult replayed(StreamRecorder &replay) {
  if (!replay.start()) return testing::AssertionFailure() << "the replaying stream did not start";
  // The predicate looks through all events so far, not just the newest, so it holds even if more
  // events arrive behind the marker in the same turn.
  if (replay.runUntil([&] { return std::any_of(replay.events().begin(), replay.events().end(), isHistoryDone); }))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no HistoryDone" << seenText(replay.events());
}

struct HistoryDoneCase {
  const char *name;
  FSEventStreamCreateFlags flags;
  // What ends the path of an event about a folder as a whole.
  const char *folderEnd;
};

void PrintTo(const HistoryDoneCase &c, std::ostream *out) { *out << c.name; }

class HistoryDone : public testing::TestWithParam<HistoryDoneCase> {};

// In a folder-level stream every change directly in the first root has HistoryDone's path; in an
// item-level one a change of that root itself has.
TEST_P(HistoryDone, StandsAloneAfterEveryHistoricalEventWithTheFirstRootsPath) {
  TempDir dir;
  const std::vector<std::string> roots{dir / "a", dir / "b"};
  for (const std::string &root : roots) fs::create_directories(root);
  // "<dir>/a/" at folder level and "<dir>/a" at item level.
  const std::string first = roots[0] + GetParam().folderEnd;
  // The path under which the write of b/old, the last change made below, is reported:
  // "<dir>/b/old" at item level, "<dir>/b/" at folder level.
  const std::string last = roots[1] + (GetParam().flags & kFSEventStreamCreateFlagFileEvents ? "/old" : "/");
  // Taken before any of the changes, so that the replay from this id covers them all.
  const FSEventStreamEventId before = FSEventsGetCurrentEventId();
  {
    StreamRecorder live(roots, {GetParam().flags});
    ASSERT_TRUE(live.start());
    // At item level this is what gives an event with the very path of HistoryDone; at folder level
    // the write of a/old does so too. Without such an event there would be nothing the marker
    // could be wrongly merged with.
    fs::permissions(roots[0], fs::perms::owner_all | fs::perms::group_read);
    dir.write("a/old");
    dir.write("b/old");
    // The live stream must have seen the last change before it goes out of scope, or the replay
    // might have less history to bring.
    ASSERT_TRUE(live.waitForEvent(last));
  }
  StreamRecorder replay(roots, {GetParam().flags, 0.0, before});
  ASSERT_TRUE(replayed(replay));
  // Brings in whatever is still pending behind the marker; without it the checks that HistoryDone
  // is single and last could pass too early.
  FSEventStreamFlushSync(replay.stream());
  const std::vector<Seen> &events = replay.events();
  ASSERT_EQ(std::count_if(events.begin(), events.end(), isHistoryDone), 1) << seenText(events);
  const size_t doneAt = std::find_if(events.begin(), events.end(), isHistoryDone) - events.begin();
  const Seen &done = events[doneAt];
  EXPECT_EQ(flagsText(done.flags), flagsText(kFSEventStreamEventFlagHistoryDone))
      << "HistoryDone merged with another event" << seenText(events);
  EXPECT_EQ(done.path, first) << "HistoryDone does not carry the first root's path" << seenText(events);
  EXPECT_EQ(doneAt, events.size() - 1) << "historical events after HistoryDone" << seenText(events);
  // The marker's id may equal that of the last historical event but must not be lower, since a
  // client may save it as the place to go on from.
  for (size_t i = 0; i < doneAt; ++i) EXPECT_LE(events[i].id, done.id) << events[i].path << seenText(events);
  auto isFirstRoot = [&](const Seen &seen) { return seen.path == first; };
  // The range stops short of the marker, which has this path itself and would otherwise satisfy
  // the check alone.
  EXPECT_TRUE(std::any_of(events.begin(), events.begin() + doneAt, isFirstRoot))
      << "the historical event of " << first << " is not delivered on its own" << seenText(events);
}

INSTANTIATE_TEST_SUITE_P(Replay, HistoryDone,
                         testing::Values(HistoryDoneCase{"FolderLevel", kFolderLevel, "/"},
                                         HistoryDoneCase{"ItemLevel", kItemLevel, ""}),
                         [](const testing::TestParamInfo<HistoryDoneCase> &info) { return info.param.name; });

// A client saves the last id it handled and creates its next stream from it.
TEST(Replay, FromAnIdAlreadyDeliveredStartsStrictlyAfterIt) {
  TempDir dir;
  FSEventStreamEventId oneId = 0;
  FSEventStreamEventId latestAfterTwo = 0;
  {
    // With an hour of latency events are held until FlushSync asks for them, so the flushes below
    // decide which operations share a batch.
    StreamRecorder live({dir.path()}, {kItemLevel, 3600.0});
    ASSERT_TRUE(live.start());
    // One operation only: a merged event carries its first operation's id, and a replay from it
    // rightly brings the later ones.
    fs::create_directory(dir / "one");
    FSEventStreamFlushSync(live.stream());
    ASSERT_TRUE(live.arrived(dir / "one"));
    oneId = live.events().back().id;
    // Two operations merged into one event: the latest id is the second's.
    dir.write("two");
    std::ofstream(dir / "two", std::ios::app) << "more";
    FSEventStreamFlushSync(live.stream());
    // Asked for before "three" is written, so the replay from this id still has something to
    // bring.
    latestAfterTwo = FSEventStreamGetLatestEventId(live.stream());
    // Comes after both saved ids, so both replays must deliver it; otherwise a replay that brought
    // nothing at all would pass.
    dir.write("three");
    FSEventStreamFlushSync(live.stream());
    ASSERT_TRUE(live.arrived(dir / "three"));
  }
  const struct {
    const char *name;
    FSEventStreamEventId sinceWhen;
    std::string alreadyHad;
  } cases[] = {{"the id of a delivered event", oneId, dir / "one"},
               {"the latest id after a merged batch", latestAfterTwo, dir / "two"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StreamRecorder replay({dir.path()}, {kItemLevel, 0.0, c.sinceWhen});
    ASSERT_TRUE(replayed(replay));
    for (const Seen &seen : replay.events()) {
      // The marker stands for no change, so the two rules below are not applied to it.
      if (isHistoryDone(seen)) continue;
      // Strictly greater: with a saved id of 7, an event with id 7 was handled already and the
      // first one allowed is 8.
      EXPECT_GT(seen.id, c.sinceWhen) << "replayed an id not after sinceWhen" << seenText(replay.events());
      EXPECT_NE(seen.path, c.alreadyHad) << "replayed what was delivered before" << seenText(replay.events());
    }
    EXPECT_TRUE(replay.arrived(dir / "three"));
  }
}

struct FolderReplayCase {
  const char *name;
  // The live stream still watches when the replay begins, so this process's journal holds it
  // all; else the folder is let go of first, and the event store plans the replay.
  bool stillWatched;
};

void PrintTo(const FolderReplayCase &c, std::ostream *out) { *out << c.name; }

class FolderReplay : public testing::TestWithParam<FolderReplayCase> {};

// Compared with live delivery rather than with fixed flags, which folder-level events may carry.
TEST_P(FolderReplay, DeliversTheFolderPathsAndFlagsThatLiveDeliveryDid) {
  TempDir dir;
  fs::create_directories(dir / "sub");
  dir.write("sub/gone");
  FSEventStreamEventId before = 0;
  // Joins the flags of all events of a path, so live delivery and replay may split the same
  // changes into different numbers of events and still compare equal. HistoryDone is left out
  // because it would add its own flag to the root's entry.
  auto flagsByPath = [](const std::vector<Seen> &events) {
    std::map<std::string, FSEventStreamEventFlags> merged;
    for (const Seen &seen : events)
      if (!isHistoryDone(seen)) merged[seen.path] |= seen.flags;
    return merged;
  };
  std::map<std::string, FSEventStreamEventFlags> live;
  // Held in an optional so that the stream can be ended before the replay starts, in the case that
  // needs it.
  std::optional<StreamRecorder> recorder(std::in_place, std::vector<std::string>{dir.path()},
                                         StreamOptions{kFolderLevel});
  {
    ASSERT_TRUE(recorder->start());
    before = FSEventsGetCurrentEventId();
    dir.write("sub/new");
    std::ofstream(dir / "sub/new", std::ios::app) << "more";
    fs::remove(dir / "sub/gone");
    dir.write("top");
    fs::permissions(dir / "top", fs::perms::owner_read);
    // The rename touches both folders: "top" leaves the watched root and enters "sub".
    fs::rename(dir / "top", dir / "sub/top");
    FSEventStreamFlushSync(recorder->stream());
    live = flagsByPath(recorder->events());
    // The root and "sub/" and no other path. This also keeps the comparison below from passing
    // over an empty map.
    ASSERT_EQ(live.size(), 2u) << seenText(recorder->events());
  }
  if (!GetParam().stillWatched) recorder.reset();
  StreamRecorder replay({dir.path()}, {kFolderLevel, 0.0, before});
  ASSERT_TRUE(replayed(replay));
  // Includes the marker, whose path at folder level is that of the first root and ends in '/' as
  // well.
  for (const Seen &seen : replay.events()) EXPECT_EQ(seen.path.back(), '/') << seen.path;
  const std::map<std::string, FSEventStreamEventFlags> replayedFlags = flagsByPath(replay.events());
  for (const auto &folder : live) {
    auto found = replayedFlags.find(folder.first);
    if (found == replayedFlags.end()) {
      ADD_FAILURE() << "not replayed: " << folder.first << seenText(replay.events());
      continue;
    }
    const std::string replayedWith = flagsText(found->second);
    const std::string liveWith = flagsText(folder.second);
    EXPECT_EQ(replayedWith, liveWith) << "the flags of " << folder.first;
  }
  // Each live path was looked up above, so equal sizes mean that the replay added no path of its
  // own.
  EXPECT_EQ(replayedFlags.size(), live.size()) << seenText(replay.events());
}

INSTANTIATE_TEST_SUITE_P(Replay, FolderReplay,
                         testing::Values(FolderReplayCase{"FromTheJournal", true}, FolderReplayCase{"FromTheStore", false}),
                         [](const testing::TestParamInfo<FolderReplayCase> &info) { return info.param.name; });

// A tmpfs mounted in the test's own folder: its device's root is not "/".
TEST(DeviceStreams, PathsOnASeparatelyMountedFileSystemAreRelativeToItsRoot) {
  TempDir dir;
  const std::string point = dir / "mnt";
  fs::create_directories(point);
  // Mounting needs privileges the test run may not have; that skips the test and does not fail it.
  if (mount("none", point.c_str(), "tmpfs", 0, nullptr) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  // Whatever fails below, the folder is not left mounted.
  std::unique_ptr<const std::string, void (*)(const std::string *)> mounted(
      &point, [](const std::string *p) { umount2(p->c_str(), MNT_DETACH); });
  fs::create_directories(point + "/sub");
  struct stat status;
  // Must follow the mount: before it, the same path gives the device of the folder underneath.
  ASSERT_EQ(stat(point.c_str(), &status), 0);
  StreamOptions items{kItemLevel};
  items.device = status.st_dev;
  StreamOptions folders{kFolderLevel};
  folders.device = status.st_dev;
  // Roots of a device stream are relative to the device's root: "" is that root itself and "sub"
  // is <dir>/mnt/sub.
  StreamRecorder whole({""}, items);
  StreamRecorder sub({"sub"}, folders);
  ASSERT_TRUE(whole.start());
  ASSERT_TRUE(sub.start());
  dir.write("mnt/f");
  dir.write("mnt/sub/g");
  fs::permissions(point, fs::perms::owner_all | fs::perms::group_read);
  // The last change: the others are queued before it.
  ASSERT_TRUE(whole.waitForEvent(""));
  FSEventStreamFlushSync(whole.stream());
  // Nothing was waited for on this stream, so the flush is what brings its events before the
  // checks.
  FSEventStreamFlushSync(sub.stream());
  EXPECT_TRUE(whole.arrived("f", kFSEventStreamEventFlagItemCreated));
  EXPECT_TRUE(whole.arrived("sub/g", kFSEventStreamEventFlagItemCreated));
  EXPECT_TRUE(sub.arrived("sub/"));
  for (const StreamRecorder *recorder : {&whole, &sub}) {
    const std::vector<Seen> &events = recorder->events();
    // For the empty path of the root, path[0] is the terminating null character, which std::string
    // allows to be read.
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const Seen &seen) { return seen.path[0] == '/'; }))
        << "paths not relative to the device root" << seenText(events);
  }
}

struct FlagCase {
  const char *name;
  // Below the root ("" for the root itself), made before the stream starts, so the change is the
  // only thing its event tells.
  const char *target;
  bool folder;
  std::function<void(const std::string &)> change;
  // Each bit of `expected` must be set by the change and no bit of `forbidden` may be; a
  // `forbidden` of 0 rules nothing out.
  FSEventStreamEventFlags expected;
  FSEventStreamEventFlags forbidden;
};

void PrintTo(const FlagCase &c, std::ostream *out) { *out << c.name; }

class ItemFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(ItemFlags, SayWhatChanged) {
  const FlagCase &c = GetParam();
  TempDir dir;
  const std::string target = *c.target ? (dir / c.target).string() : dir.path().string();
  if (c.folder)
    fs::create_directories(target);
  else
    dir.write(c.target);
  // A change in a later tick of the file system's clock than the making, as a person's would be.
  struct stat made {};
  ASSERT_EQ(lstat(target.c_str(), &made), 0);
  ASSERT_TRUE(testing_support::waitFor([&] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec > made.st_ctim.tv_sec || (now.tv_sec == made.st_ctim.tv_sec && now.tv_nsec > made.st_ctim.tv_nsec);
  }));
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  c.change(target);
  ASSERT_TRUE(recorder.waitForEvent(target));
  FSEventStreamFlushSync(recorder.stream());
  FSEventStreamEventFlags flags = 0;
  for (const Seen &seen : recorder.events())
    if (seen.path == target) flags |= seen.flags;
  EXPECT_TRUE((flags & c.expected) == c.expected) << "without " << flagsText(c.expected) << seenText(recorder.events());
  EXPECT_FALSE(flags & c.forbidden) << "with " << flagsText(c.forbidden) << seenText(recorder.events());
}

// A failed ASSERT_EQ leaves only this helper; the calling test goes on and then waits for the
// event.
void changeMode(const std::string &path) { ASSERT_EQ(chmod(path.c_str(), 0750), 0) << std::strerror(errno); }

// To its own owner: any user may, and the kernel tells it as it tells any chown.
void changeOwner(const std::string &path) {
  ASSERT_EQ(lchown(path.c_str(), getuid(), getgid()), 0) << std::strerror(errno);
}

// touch
void touchNow(const std::string &path) { ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0) << std::strerror(errno); }

// touch -d 2001-09-09
void changeTimes(const std::string &path) {
  // Access and modification time, both set to a fixed moment long past, so they differ from those
  // of a file just made.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << std::strerror(errno);
}

// truncate -s 0
void truncateToNothing(const std::string &path) { ASSERT_EQ(truncate(path.c_str(), 0), 0) << std::strerror(errno); }

// : > file
void openTruncating(const std::string &path) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  close(fd);
}

// Appending keeps the existing file and its content, and the temporary stream is closed, and so
// written out, before the function returns.
void append(const std::string &path) { std::ofstream(path, std::ios::app) << "more"; }

constexpr FSEventStreamEventFlags kMeta = kFSEventStreamEventFlagItemInodeMetaMod;
constexpr FSEventStreamEventFlags kOwner = kFSEventStreamEventFlagItemChangeOwner;
constexpr FSEventStreamEventFlags kModified = kFSEventStreamEventFlagItemModified;

INSTANTIATE_TEST_SUITE_P(Delivery, ItemFlags,
                         testing::Values(FlagCase{"ChmodOfAFile", "f", false, changeMode, kOwner, kMeta | kModified},
                                         FlagCase{"ChownOfAFile", "f", false, changeOwner, kOwner, kMeta | kModified},
                                         FlagCase{"TouchOfAFile", "f", false, touchNow, kMeta, kOwner | kModified},
                                         FlagCase{"UtimeOfAFile", "f", false, changeTimes, kMeta, kOwner | kModified},
                                         FlagCase{"TruncateOfAFile", "f", false, truncateToNothing, kMeta, kOwner | kModified},
                                         FlagCase{"OpenTruncatingAFile", "f", false, openTruncating, kMeta, kOwner | kModified},
                                         FlagCase{"ChmodOfAFolder", "d", true, changeMode, kOwner, kMeta | kModified},
                                         FlagCase{"ChmodOfTheRoot", "", true, changeMode, kOwner, kMeta | kModified},
                                         FlagCase{"TouchOfAFolder", "d", true, touchNow, kMeta, kOwner | kModified},
                                         FlagCase{"WriteToAFile", "f", false, append, kModified, kOwner}),
                         [](const testing::TestParamInfo<FlagCase> &info) { return info.param.name; });

}  // namespace
}  // namespace fsevents_tests
