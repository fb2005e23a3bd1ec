// Faults a program meets on real folders, through the plug-in as the host loads it: the watched
// folder itself removed, renamed or replaced, a symbolic-link loop in the tree, a hundred
// watchers on overlapping trees, Start and Stop in a tight loop. Each ends with nothing leaked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fsevents_fixture.h"
#include "host/values.h"
#include "temp_dir.h"

namespace fsevents_test {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using RealFaults = FSEventsTQWTest;

constexpr std::int64_t kMustScanSubDirs = 0x01;

// An item-level watcher of `root` that also reports its root changing, with what it saw.
struct RootWatch {
  explicit RootWatch(const fs::path &root)
      : watcher(StartedWatcher(root, kFileEvents | kWatchRoot)), log(watcher) {}
  bool rootChangedAt(const fs::path &root) const { return (log.flagsAt(root.string()) & kRootChanged) != 0; }
  host::Object watcher;
  EventLog log;
};

// What every root fault must show: one RootChanged for the root as given, with id 0, and then
// the folder now at that path watched like the first.
void ExpectRootChangedThenWatchedAgain(RootWatch &watch, const TempDir &dir, const fs::path &root) {
  ASSERT_TRUE(RunLoopUntil([&] { return watch.rootChangedAt(root); }));
  for (const DeliveredEvent &event : watch.log.at(root.string())) {
    if (event.flags & kRootChanged) {
      EXPECT_EQ(event.eventID, 0u);
    }
  }
  fs::create_directories(root);
  const fs::path later = dir.write(root.lexically_relative(dir.path()) / "made-later");
  ASSERT_TRUE(RunLoopUntil([&] { return watch.log.contains(later.string()); }));
}

TEST_F(RealFaults, TheWatchedFolderRemovedIsARootChangeAndItsReturnIsWatched) {
  TempDir dir;
  const fs::path root = dir / "watched";
  fs::create_directories(root / "inside");
  RootWatch watch(root);
  fs::remove_all(root);
  ExpectRootChangedThenWatchedAgain(watch, dir, root);
}

TEST_F(RealFaults, TheWatchedFolderRenamedIsARootChangeAndTheOldNameIsWatchedWhenItReturns) {
  TempDir dir;
  const fs::path root = dir / "watched";
  fs::create_directories(root);
  RootWatch watch(root);
  fs::rename(root, dir / "renamed");
  ExpectRootChangedThenWatchedAgain(watch, dir, root);
  // The folder under its new name is no longer what the watcher watches.
  dir.write("renamed/unseen");
  watch.watcher.call("FlushSync");
  EXPECT_FALSE(watch.log.contains((dir / "renamed" / "unseen").string()));
  EXPECT_FALSE(watch.log.contains((root / "unseen").string()));
}

TEST_F(RealFaults, TheWatchedFolderReplacedByAnotherIsARootChangeAndTheNewOneIsWatched) {
  TempDir dir;
  const fs::path root = dir / "watched";
  fs::create_directories(root);
  fs::create_directories(dir / "replacement");
  RootWatch watch(root);
  fs::rename(root, dir / "old");
  fs::rename(dir / "replacement", root);
  ExpectRootChangedThenWatchedAgain(watch, dir, root);
}

TEST_F(RealFaults, ASymbolicLinkLoopInTheTreeIsNotFollowed) {
  TempDir dir;
  fs::create_directories(dir / "a" / "b");
  fs::create_directory_symlink("..", dir / "a" / "b" / "up");
  fs::create_directory_symlink("self", dir / "a" / "self");
  host::Object watcher = StartedWatcher(dir.path());
  EventLog log(watcher);
  dir.write("a/b/file");
  ASSERT_TRUE(RunLoopUntil([&] { return log.contains((dir / "a" / "b" / "file").string()); }));
  // Reported once, under its one real path, never again through the loop.
  watcher.call("FlushSync");
  for (const DeliveredEvent &event : log.events()) {
    const std::string path = event.path.value_or("");
    EXPECT_TRUE(path.find("/up/") == std::string::npos && path.find("/self/") == std::string::npos) << path;
  }
}

TEST_F(RealFaults, AHundredWatchersOnOverlappingTreesEachSeeTheirShare) {
  TempDir dir;
  // Ten nested folders, each watched by ten watchers: a change at depth d is seen by the
  // watchers of the d+1 folders above it.
  std::vector<fs::path> levels{dir.path()};
  for (int depth = 1; depth < 10; ++depth) levels.push_back(levels.back() / ("level" + std::to_string(depth)));
  fs::create_directories(levels.back());
  struct Watch {
    host::Object watcher;
    std::unique_ptr<EventLog> log;
    size_t depth;
  };
  std::vector<Watch> watches;
  for (size_t depth = 0; depth < levels.size(); ++depth) {
    for (int copy = 0; copy < 10; ++copy) {
      host::Object watcher = StartedWatcher(levels[depth]);
      auto log = std::make_unique<EventLog>(watcher);
      watches.push_back({std::move(watcher), std::move(log), depth});
    }
  }
  const fs::path middle = dir.write((levels[4] / "file").lexically_relative(dir.path()));
  ASSERT_TRUE(RunLoopUntil([&] {
    for (const Watch &watch : watches)
      if (watch.depth <= 4 && !watch.log->contains(middle.string())) return false;
    return true;
  }));
  for (const Watch &watch : watches) watch.watcher.call("FlushSync");
  for (const Watch &watch : watches) EXPECT_EQ(watch.log->contains(middle.string()), watch.depth <= 4);
}

TEST_F(RealFaults, StartAndStopInATightLoopLeaveAWatcherThatWorks) {
  TempDir dir;
  host::Object watcher = StartedWatcher(dir.path());
  EventLog log(watcher);
  for (int round = 0; round < 500; ++round) {
    watcher.call("Stop");
    ASSERT_TRUE(watcher.call<bool>("Start as boolean"));
  }
  dir.write("after-the-loop");
  ASSERT_TRUE(RunLoopUntil([&] { return log.contains((dir / "after-the-loop").string()); }));
  for (const DeliveredEvent &event : log.events()) EXPECT_EQ(event.flags & kMustScanSubDirs, 0);
}

}  // namespace
}  // namespace fsevents_test
