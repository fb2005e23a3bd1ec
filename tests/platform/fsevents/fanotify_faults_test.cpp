// The fanotify source where the kernel or the file system makes it hard: folders gone before
// their events are read, events outside every root, a queue overflow, bytes it cannot read,
// exclusions and device roots, marks shared by roots, and a tree beyond the inotify watch limit.
#include <fcntl.h>
#include <linux/fanotify.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "child_exit.h"
#include "fanotify_events.h"
#include "fanotify_fixture.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;


// The index of the first queued event of this process that creates an entry named `name`
// (other processes' changes on the file system are queued too).
size_t creationOf(const std::vector<std::string> &events, const std::string &name) {
  for (size_t i = 0; i < events.size(); ++i) {
    fsevents::ParsedEvents parsed = fsevents::parseFanotifyEvents(events[i].data(), events[i].size());
    for (const fsevents::FanotifyEvent &event : parsed.events)
      if (event.pid == getpid() && (event.mask & FAN_CREATE) && event.entry && event.entry->name == name) return i;
  }
  return events.size();
}

std::string joined(const std::vector<std::string> &events, size_t begin, size_t end) {
  std::string bytes;
  for (size_t i = begin; i < end; ++i) bytes += events[i];
  return bytes;
}

// A folder whose handle no longer opens when its event is read is never named by a guess. Its
// removal, queued before that, is read: read at once or rounds later, it tells where the folder
// was and the event is reported there (kept until then), with no rescan asked for. When the
// removal is lost, the nearest folder known to have held it is to be scanned:
// its last parent when the kernel still knows the folder, the root when it knows nothing.
struct GoneCase {
  const char *name;
  bool heldOpen;
  int pauses;  // reads that find nothing between the event and the removal
  bool removalRead;
  const char *flagged;  // relative to the root; nullptr: nothing flagged, the event reported
};

const GoneCase kGoneCases[] = {
    {"removal read at once", false, 1, true, nullptr},
    {"removal read a round later", false, 2, true, nullptr},
    {"removal lost, folder still held", true, 1, false, "/a"},
    {"removal lost, folder forgotten", false, 1, false, ""},
};

TEST_F(FanotifyTest, AFolderGoneBeforeItsEventIsReadIsNamedFromItsRemovalOrScannedFromTheNearestKnownFolder) {
  int n = 0;
  for (const GoneCase &c : kGoneCases) {
    SCOPED_TRACE(c.name);
    const std::string root = root_ + "/case" + std::to_string(n++);
    // Made unmarked, so that nothing is known of the folders when the test begins.
    watch({});
    fs::create_directories(root + "/a/b");
    appendTo(root + "/a/b/old");
    watchRoot(root);
    kernel_.hold(true);
    appendTo(root + "/a/b/made-in-b");
    const int held = c.heldOpen ? open((root + "/a/b").c_str(), O_RDONLY | O_DIRECTORY) : -1;
    unlink((root + "/a/b/old").c_str());
    unlink((root + "/a/b/made-in-b").c_str());
    rmdir((root + "/a/b").c_str());
    const std::vector<std::string> queued = kernel_.takeQueued();
    const size_t made = creationOf(queued, "made-in-b");
    ASSERT_LT(made, queued.size());
    kernel_.inject(joined(queued, 0, made + 1));
    for (int pause = 0; pause < c.pauses; ++pause) kernel_.pause();
    if (c.removalRead) kernel_.inject(joined(queued, made + 1, queued.size()));
    // Other processes' changes on the file system come after the test's own, as they would.
    kernel_.hold(false);
    source_.drain();
    if (c.flagged) {
      EXPECT_TRUE(sink_.toldOf(Told::kMustRescan, root + c.flagged)) << sink_.describe();
      EXPECT_FALSE(sink_.has(root + "/a/b/made-in-b")) << sink_.describe();
    } else {
      EXPECT_TRUE(sink_.has(root + "/a/b/made-in-b", kCreated | kFile)) << sink_.describe();
      for (const Told &told : sink_.told()) EXPECT_NE(told.kind, Told::kMustRescan) << sink_.describe();
    }
    if (c.removalRead) {
      EXPECT_TRUE(sink_.has(root + "/a/b/old", kRemoved | kFile)) << sink_.describe();
      EXPECT_TRUE(sink_.has(root + "/a/b", kRemoved | kDir)) << sink_.describe();
    }
    ASSERT_TRUE(settle(root));
    if (held >= 0) close(held);
  }
}

// The index of the first queued event of this process that removes a folder named `name`.
size_t removalOf(const std::vector<std::string> &events, const std::string &name) {
  for (size_t i = 0; i < events.size(); ++i) {
    fsevents::ParsedEvents parsed = fsevents::parseFanotifyEvents(events[i].data(), events[i].size());
    for (const fsevents::FanotifyEvent &event : parsed.events)
      if (event.pid == getpid() && (event.mask & FAN_DELETE) && (event.mask & FAN_ONDIR) && event.entry &&
          event.entry->name == name)
        return i;
  }
  return events.size();
}

// A folder that moved after its event, out of a folder gone by the time of reading (whose
// removal is still unread): where it is now is known, where it was is not, and its event is not
// given its present path.
TEST_F(FanotifyTest, AFolderWhoseEarlierPlaceCannotBeToldIsNotGivenItsPresentOne) {
  fs::create_directories(root_ + "/parting/F");
  watchRoot(root_);
  kernel_.hold(true);
  appendTo(root_ + "/parting/F/x");
  ASSERT_EQ(rename((root_ + "/parting/F").c_str(), (root_ + "/F").c_str()), 0);
  ASSERT_EQ(rmdir((root_ + "/parting").c_str()), 0);
  std::vector<std::string> queued = kernel_.takeQueued();
  const size_t removal = removalOf(queued, "parting");
  ASSERT_LT(removal, queued.size());
  kernel_.inject(joined(queued, 0, removal));
  kernel_.hold(false);
  source_.drain();
  EXPECT_FALSE(sink_.mentionsUnder(root_ + "/F/x")) << sink_.describe();
  EXPECT_TRUE(sink_.toldOf(Told::kMustRescan, root_)) << sink_.describe();
  kernel_.inject(joined(queued, removal, queued.size()));
  ASSERT_TRUE(settle(root_));
  EXPECT_TRUE(sink_.has(root_ + "/parting", kRemoved | kDir)) << sink_.describe();
}

// A folder made and removed (one merged event) inside a folder that is gone when read: what
// happens in it is covered by the outer folder's flag, and the roots are not flagged for it.
TEST_F(FanotifyTest, AFolderMadeInsideAGoneFolderIsCoveredByThatFoldersFlag) {
  fs::create_directories(root_ + "/x/outer");
  watchRoot(root_);
  kernel_.hold(true);
  fs::create_directory(root_ + "/x/outer/inner");
  appendTo(root_ + "/x/outer/inner/made-in-inner");
  fs::remove_all(root_ + "/x/outer");
  std::vector<std::string> queued = kernel_.takeQueued();
  const size_t removal = removalOf(queued, "outer");
  ASSERT_LT(removal, queued.size());
  kernel_.inject(joined(queued, 0, removal));
  kernel_.pause();
  kernel_.pause();
  kernel_.inject(joined(queued, removal, queued.size()));
  kernel_.hold(false);
  source_.drain();
  EXPECT_TRUE(sink_.toldOf(Told::kMustRescan, root_ + "/x")) << sink_.describe();
  EXPECT_FALSE(sink_.toldOf(Told::kMustRescan, root_)) << sink_.describe();
  EXPECT_FALSE(sink_.mentionsUnder(root_ + "/x/outer/inner")) << sink_.describe();
}

// One process's folder made, used and removed before a read: the kernel merges its making and
// its removal into one event placed before the events inside it.
TEST_F(FanotifyTest, AFolderMadeUsedAndRemovedBeforeAReadHasItsInsideReported) {
  watchRoot(root_);
  kernel_.hold(true);
  fs::create_directory(root_ + "/z");
  appendTo(root_ + "/z/f");
  fs::remove_all(root_ + "/z");
  kernel_.hold(false);
  ASSERT_TRUE(settle(root_));
  EXPECT_TRUE(sink_.has(root_ + "/z", kCreated | kRemoved | kDir)) << sink_.describe();
  EXPECT_TRUE(sink_.has(root_ + "/z/f", kCreated | kRemoved | kFile)) << sink_.describe();
  for (const Told &told : sink_.told()) EXPECT_NE(told.kind, Told::kMustRescan) << sink_.describe();
}

// The kernel merges a rename into an identical one still unread: moved away, back and away
// again by one process, an item seems to end where it started. The folders involved are then
// to be scanned, and what happens in a folder afterwards has the path it really has.
TEST_F(FanotifyTest, ARenameLostToTheKernelsMergingIsCaughtAndThePlaceMadeRight) {
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder" : "a file");
    const std::string root = root_ + (folder ? "/folder" : "/file");
    fs::create_directories(root);
    const std::string one = root + "/one", two = root + "/two";
    if (folder)
      fs::create_directory(one);
    else
      appendTo(one);
    watchRoot(root);
    kernel_.hold(true);
    ASSERT_EQ(rename(one.c_str(), two.c_str()), 0);
    ASSERT_EQ(rename(two.c_str(), one.c_str()), 0);
    ASSERT_EQ(rename(one.c_str(), two.c_str()), 0);
    kernel_.hold(false);
    ASSERT_TRUE(settle(root));
    EXPECT_TRUE(sink_.toldOf(Told::kMustRescan, root)) << sink_.describe();
    if (!folder) continue;
    appendTo(two + "/after");
    ASSERT_TRUE(waitFor(two + "/after", kCreated | kFile));
    EXPECT_FALSE(sink_.has(one + "/after")) << sink_.describe();
  }
}

// The same merge seen across two drains: the first rename is read while the second still waits
// in the queue, so the second must be weighed against what was queued at the first one's read,
// and the folder is then named where it really is, never where the events leave it.
TEST_F(FanotifyTest, ARenameMergedAwayIsCaughtWhenItsTwoHalvesAreReadInDifferentDrains) {
  const std::string one = root_ + "/one", two = root_ + "/two";
  fs::create_directory(one);
  watchRoot(root_);
  kernel_.hold(true);
  ASSERT_EQ(rename(one.c_str(), two.c_str()), 0);
  ASSERT_EQ(rename(two.c_str(), one.c_str()), 0);
  ASSERT_EQ(rename(one.c_str(), two.c_str()), 0);
  const std::vector<std::string> queued = kernel_.takeQueued();
  if (queued.size() != 2) GTEST_SKIP() << "the kernel kept " << queued.size() << " renames apart";
  kernel_.inject(queued[0]);
  kernel_.pause();
  kernel_.inject(queued[1]);
  kernel_.hold(false);
  source_.drain();
  source_.drain();
  appendTo(two + "/after");
  ASSERT_TRUE(waitFor(two + "/after", kCreated | kFile)) << sink_.describe();
  EXPECT_FALSE(sink_.mentionsUnder(one + "/after")) << sink_.describe();
}

TEST_F(FanotifyTest, EventsInAFolderKnownToBeOutsideAreDroppedBeforeAPathIsMade) {
  const std::string in = root_ + "/in", out = root_ + "/out";
  fs::create_directories(in);
  fs::create_directories(out);
  watchRoot(in);
  // The first event in the folder names it once; from then on it is known to be outside.
  appendTo(out + "/first");
  ASSERT_TRUE(settle(in));
  const fsevents::FanotifySource::Counters before = source_.counters();
  appendTo(out + "/second");
  appendTo(out + "/third");
  fs::create_directory(out + "/sub");
  ASSERT_TRUE(settle(in));
  const fsevents::FanotifySource::Counters after = source_.counters();
  EXPECT_FALSE(sink_.mentionsUnder(out)) << sink_.describe();
  EXPECT_GE(after.droppedOutside, before.droppedOutside + 3);
  // The only path made is the marker's, inside the root.
  EXPECT_EQ(after.pathsMade, before.pathsMade + 1);
}

// Whether the kernel queued a creation of `name` by this process among `events`.
bool queuedCreationOf(const std::vector<std::string> &events, const std::string &name) {
  return creationOf(events, name) < events.size();
}

// A folder outside that keeps changing is made quiet: the kernel stops queuing its files'
// changes, not its folders' nor any rename. A folder moved in while one is quiet may hold it:
// every folder is heard again, and the one moved in named for a rescan, as what happened in it
// meanwhile went unheard.
TEST_F(FanotifyTest, ABusyFolderOutsideIsMadeQuietAndHeardAgainOnceMovedIn) {
  const std::string in = root_ + "/in", busy = root_ + "/out/busy";
  fs::create_directories(in);
  fs::create_directories(busy + "/sub");
  watchRoot(in);
  for (int i = 0; i < 200; ++i) appendTo(busy + "/f" + std::to_string(i));
  ASSERT_TRUE(settle(in));
  EXPECT_GE(source_.counters().quieted, 1u);
  kernel_.hold(true);
  appendTo(busy + "/unheard");
  appendTo(in + "/heard");
  const std::vector<std::string> queued = kernel_.takeQueued();
  kernel_.hold(false);
  EXPECT_TRUE(queuedCreationOf(queued, "heard"));
  EXPECT_FALSE(queuedCreationOf(queued, "unheard"));
  fs::rename(busy + "/sub", in + "/sub");
  ASSERT_TRUE(waitFor(in + "/sub", kRenamed | kDir));
  EXPECT_TRUE(sink_.toldOf(Told::kMustRescan, in + "/sub")) << sink_.describe();
  fs::rename(busy, in + "/busy");
  ASSERT_TRUE(waitFor(in + "/busy", kRenamed | kDir));
  appendTo(in + "/busy/now");
  EXPECT_TRUE(waitFor(in + "/busy/now", kCreated | kFile));
}

TEST_F(FanotifyTest, AQueueOverflowIsALossAndWatchingGoesOn) {
  fs::create_directories(root_ + "/sub");
  watchRoot(root_);
  appendTo(root_ + "/sub/before");
  ASSERT_TRUE(waitFor(root_ + "/sub/before", kCreated));
  fsevents::FanotifyEvent overflow;
  overflow.mask = FAN_Q_OVERFLOW;
  std::string bytes;
  fsevents::appendFanotifyEvent(bytes, overflow);
  kernel_.inject(bytes);
  source_.drain();
  EXPECT_TRUE(sink_.lostWith(kFSEventStreamEventFlagKernelDropped)) << sink_.describe();
  // What was known of the folders is asked again, and still right.
  appendTo(root_ + "/sub/after");
  EXPECT_TRUE(waitFor(root_ + "/sub/after", kCreated | kFile));
}

TEST_F(FanotifyTest, BytesThatCannotBeReadAreALossAndWatchingGoesOn) {
  watchRoot(root_);
  fsevents::FanotifyEvent event;
  event.mask = FAN_CREATE;
  std::string bytes;
  fsevents::appendFanotifyEvent(bytes, event);
  kernel_.inject(bytes.substr(0, bytes.size() - 3) + std::string(64, '\xff'));
  source_.drain();
  EXPECT_TRUE(sink_.lostWith(kFSEventStreamEventFlagUserDropped)) << sink_.describe();
  appendTo(root_ + "/after");
  EXPECT_TRUE(waitFor(root_ + "/after", kCreated | kFile));
}

// Inside an excluded folder nothing is reported, though its subfolders are followed: one moved
// out of it into the tree is reported from then on.
TEST_F(FanotifyTest, NothingInsideAnExcludedFolderIsReportedAndWhatLeavesItIs) {
  const std::string excluded = root_ + "/ex";
  fs::create_directories(excluded + "/sub");
  watch({{root_, {excluded}, std::nullopt}});
  appendTo(excluded + "/inside");
  appendTo(excluded + "/sub/deeper");
  fs::create_directories(excluded + "/made/sub");
  appendTo(excluded + "/made/sub/f");
  ASSERT_TRUE(settle(root_));
  for (const char *inside : {"/inside", "/sub", "/made"})
    EXPECT_FALSE(sink_.mentionsUnder(excluded + inside)) << inside << sink_.describe();
  ASSERT_EQ(rename((excluded + "/made").c_str(), (root_ + "/freed").c_str()), 0);
  appendTo(root_ + "/freed/sub/after");
  EXPECT_TRUE(waitFor(root_ + "/freed/sub/after", kCreated | kFile));
}

// A tmpfs of the test's own, mounted in its temporary folder.
class Tmpfs {
 public:
  explicit Tmpfs(const std::string &at) : at_(at) {
    fs::create_directories(at);
    mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4m") == 0;
  }
  ~Tmpfs() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// A device root takes only its own device's folders: a file system mounted below it is not
// its, even when another root has that file system marked.
TEST_F(FanotifyTest, ADeviceRootTakesOnlyFoldersOfItsDevice) {
  const std::string mounted = root_ + "/mnt";
  Tmpfs tmpfs(mounted);
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  fs::create_directories(mounted + "/other");
  watch({{root_, {}, deviceOf(root_)}, {mounted + "/other", {}, std::nullopt}});
  appendTo(mounted + "/beside");
  appendTo(mounted + "/other/inside");
  appendTo(root_ + "/own");
  ASSERT_TRUE(waitFor(mounted + "/other/inside", kCreated | kFile));
  ASSERT_TRUE(waitFor(root_ + "/own", kCreated | kFile));
  ASSERT_TRUE(settle(mounted + "/other"));
  EXPECT_FALSE(sink_.has(mounted + "/beside")) << sink_.describe();
  EXPECT_EQ(kernel_.marked().size(), 2u);
}

// A file system mounted where a root is to appear: told of the mount, the source marks it.
TEST_F(FanotifyTest, ARootOnAFileSystemMountedLaterIsWatchedOnceTheMountIsTold) {
  const std::string mounted = root_ + "/mnt", root = mounted + "/later";
  fs::create_directories(mounted);
  watchRoot(root);
  Tmpfs tmpfs(mounted);
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  source_.mountsChanged();
  fs::create_directory(root);
  appendTo(root + "/f");
  EXPECT_TRUE(waitFor(root + "/f", kCreated | kFile));
  EXPECT_EQ(kernel_.marked().size(), 2u);
}

// A folder mounted over is still reachable through a descriptor opened before: what is done
// there is not reported under the path that now names the mounted file system.
TEST_F(FanotifyTest, AFolderMountedOverIsNotReportedUnderThePathThatNowNamesAnother) {
  const std::string mounted = root_ + "/mnt";
  fs::create_directories(mounted + "/sub");
  watchRoot(root_);
  appendTo(mounted + "/sub/before");
  ASSERT_TRUE(waitFor(mounted + "/sub/before", kCreated));
  const int shadowed = open((mounted + "/sub").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(shadowed, 0);
  Tmpfs tmpfs(mounted);
  if (!tmpfs.mounted()) {
    close(shadowed);
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  source_.mountsChanged();
  close(openat(shadowed, "hidden", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  close(shadowed);
  ASSERT_TRUE(settle(root_));
  EXPECT_FALSE(sink_.has(mounted + "/sub/hidden")) << sink_.describe();
}

// One mark per file system, however many roots are on it; it goes with the last of them.
TEST_F(FanotifyTest, AFileSystemIsMarkedOnceAndUnmarkedWithItsLastRoot) {
  const std::string a = root_ + "/a", b = root_ + "/b";
  fs::create_directories(a);
  fs::create_directories(b);
  watch({{a, {}, std::nullopt}, {b, {}, std::nullopt}});
  EXPECT_EQ(kernel_.marked().size(), 1u);
  watchRoot(a);
  EXPECT_TRUE(kernel_.unmarked().empty());
  appendTo(a + "/still");
  ASSERT_TRUE(waitFor(a + "/still", kCreated));
  watch({});
  EXPECT_EQ(kernel_.unmarked().size(), 1u);
  EXPECT_EQ(source_.errorAt(a), 0);
}

// --- A tree beyond the inotify watch limit ------------------------------------------------------

constexpr int kWatchLimit = 8;
constexpr int kFolders = 40;

bool writeFile(const std::string &path, const std::string &text) {
  std::ofstream file(path);
  file << text;
  return static_cast<bool>(file.flush());
}

// Runs in a child process: a mount namespace with a tmpfs of its own (so that only this test's
// changes reach the mark), the source set up by the real root, then a user namespace whose
// inotify watch limit is small and in force, and there a tree of more folders than that.
int treeBeyondTheWatchLimit(const std::string &base) {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 10;
  const std::string fileSystem = base + "/fs", root = fileSystem + "/tree";
  fs::create_directories(fileSystem);
  if (mount("tmpfs", fileSystem.c_str(), "tmpfs", 0, "size=16m") != 0) return 11;
  fs::create_directories(root);
  RecordingSink sink;
  SplicingKernel kernel;
  fsevents::FanotifySource source(kernel, sink);
  if (source.open() != 0) return 12;
  source.watch(fsevents::Interest({{root, {}, std::nullopt}}));
  if (source.errorAt(root) != 0) return 13;
  // A process made in a user namespace rather than moved into one: a sanitizer's runtime keeps a
  // thread, and a process with threads may not move.
  const pid_t inside = static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWNS | SIGCHLD, nullptr, nullptr,
                                                  nullptr, nullptr));
  if (inside < 0) return 14;
  if (inside > 0) {
    int status = 0;
    return waitpid(inside, &status, 0) == inside && WIFEXITED(status) ? WEXITSTATUS(status) : 18;
  }
  if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", "0 0 1") ||
      !writeFile("/proc/self/gid_map", "0 0 1") ||
      !writeFile("/proc/sys/user/max_inotify_watches", std::to_string(kWatchLimit)))
    _exit(14);
  // The limit holds here: one watch more than it is refused.
  const int inotify = inotify_init1(IN_CLOEXEC);
  for (int i = 0; i <= kWatchLimit; ++i) {
    const std::string folder = fileSystem + "/probe" + std::to_string(i);
    fs::create_directory(folder);
    const int wd = inotify_add_watch(inotify, folder.c_str(), IN_CREATE);
    if ((i < kWatchLimit) != (wd >= 0)) return 15;
  }
  close(inotify);
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = root + "/d" + std::to_string(i / 2) + (i % 2 ? "/e" : "");
    fs::create_directories(folder);
    appendTo(folder + "/f");
  }
  auto complete = [&] {
    for (int i = 0; i < kFolders; ++i) {
      const std::string folder = root + "/d" + std::to_string(i / 2) + (i % 2 ? "/e" : "");
      if (!sink.has(folder, kCreated | kDir) || !sink.has(folder + "/f", kCreated | kFile)) return false;
    }
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!complete() && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{source.fd(), POLLIN, 0};
    poll(&ready, 1, 10);
    source.drain();
  }
  if (!complete()) return 16;
  for (const Told &told : sink.told())
    if (told.kind != Told::kChange) {
      std::fprintf(stderr, "told:%s\n", sink.describe().c_str());
      return 17;
    }
  return 0;
}

TEST_F(FanotifyTest, ATreeBeyondTheInotifyWatchLimitIsReportedWhole) {
  // 10-14, 18: the namespaces or the source could not be set up; 15: the limit was not in
  // force; 16: changes were missing; 17: something else was told (a loss, a folder to scan).
  EXPECT_EQ(testing_support::exitCodeOfChild([&] { return treeBeyondTheWatchLimit(root_); }), 0);
}

}  // namespace
}  // namespace fsevents_tests
