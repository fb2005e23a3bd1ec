// What only the fanotify back end does, through the public functions: the file id of removed
// items, a queue overflow named on its own roots, a file system mounted inside a root that
// refuses the mark, and a tree larger than the inotify watch budget watched whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fanotify.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "backend_under_test.h"
#include "child_exit.h"
#include "fanotify_events.h"
#include "fanotify_kernel.h"
#include "stderr_capture.h"
#include "stream_recorder.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr FSEventStreamCreateFlags kItemStream = kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents;
constexpr FSEventStreamEventFlags kToScan = kFSEventStreamEventFlagMustScanSubDirs;

uint64_t inodeOf(const fs::path &path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

long long fileIdOf(const StreamRecorder &recorder, const std::string &path, FSEventStreamEventFlags flags) {
  for (const Seen &seen : recorder.events())
    if (seen.path == path && (seen.flags & flags) == flags) return seen.fileId;
  return -1;
}

TEST(FanotifyStreams, RemovedAndRenamedAwayItemsCarryTheirFileIds) {
  SKIP_UNLESS_OVER_FANOTIFY("inotify names a removed file without its inode");
  TempDir dir, out;
  const fs::path file = dir.write("file"), moved = dir.write("moved"), folder = dir / "folder";
  fs::create_directories(folder);
  const uint64_t fileId = inodeOf(file), movedId = inodeOf(moved), folderId = inodeOf(folder);
  StreamRecorder recorder({dir.path()}, {kItemStream | kFSEventStreamCreateFlagUseExtendedData});
  ASSERT_TRUE(recorder.start());
  // A link is known as one from when it is seen made: a removal does not say what it removed.
  fs::create_symlink("file", dir / "link");
  const uint64_t linkId = inodeOf(dir / "link");
  ASSERT_TRUE(recorder.waitForEvent(dir / "link", kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsSymlink));
  fs::remove(file);
  fs::remove(folder);
  fs::remove(dir / "link");
  fs::rename(moved, out / "moved");
  constexpr FSEventStreamEventFlags kRemoved = kFSEventStreamEventFlagItemRemoved;
  ASSERT_TRUE(recorder.waitForEvent(moved, kFSEventStreamEventFlagItemRenamed));
  FSEventStreamFlushSync(recorder.stream());
  EXPECT_EQ(fileIdOf(recorder, file, kRemoved | kFSEventStreamEventFlagItemIsFile), static_cast<long long>(fileId));
  EXPECT_EQ(fileIdOf(recorder, folder, kRemoved | kFSEventStreamEventFlagItemIsDir), static_cast<long long>(folderId));
  EXPECT_EQ(fileIdOf(recorder, dir / "link", kRemoved | kFSEventStreamEventFlagItemIsSymlink),
            static_cast<long long>(linkId));
  EXPECT_EQ(fileIdOf(recorder, moved, kFSEventStreamEventFlagItemRenamed), static_cast<long long>(movedId));
}

// The real group, with an overflow handed out before what it has queued when asked.
class OverflowingKernel final : public fsevents::FanotifyKernel {
 public:
  int open() override { return real_->open(); }
  int markFileSystem(const std::string &path) override { return real_->markFileSystem(path); }
  int unmarkFileSystem(const std::string &path) override { return real_->unmarkFileSystem(path); }
  ssize_t read(void *buffer, size_t size) override {
    if (owed_.exchange(false)) {
      std::memcpy(buffer, overflow().data(), std::min(size, overflow().size()));
      return static_cast<ssize_t>(overflow().size());
    }
    return real_->read(buffer, size);
  }
  size_t queued() override { return (owed_ ? overflow().size() : 0) + real_->queued(); }
  int ignoreFilesIn(int folderFd) override { return real_->ignoreFilesIn(folderFd); }
  void stopIgnoring() override { real_->stopIgnoring(); }
  void close() override { real_->close(); }
  void overflow(bool owed) { owed_ = owed; }

 private:
  static const std::string &overflow() {
    static const std::string bytes = [] {
      std::string laid;
      fsevents::FanotifyEvent event;
      event.mask = FAN_Q_OVERFLOW;
      fsevents::appendFanotifyEvent(laid, event);
      return laid;
    }();
    return bytes;
  }

  std::unique_ptr<fsevents::FanotifyKernel> real_ = fsevents::makeFanotifyKernel();
  std::atomic<bool> owed_{false};
};

class FanotifyOverflow : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_OVER_FANOTIFY("an overflow of fanotify's queue");
    ASSERT_TRUE(fsevents::useFanotifyKernel(&kernel_));
  }
  void TearDown() override { EXPECT_TRUE(fsevents::useFanotifyKernel(nullptr)); }
  OverflowingKernel kernel_;
};

// Every root that fanotify watches is to be scanned; a root that inotify watches lost nothing.
TEST_F(FanotifyOverflow, NamesEveryFanotifyRootForARescanAndWatchingGoesOn) {
  TempDir dir;
  for (const char *folder : {"a", "b", "c", "d"}) fs::create_directories(dir / folder);
  StreamRecorder two({dir / "a", dir / "b"}), one({dir / "c"});
  ASSERT_TRUE(two.start());
  ASSERT_TRUE(one.start());
  setenv("FSEVENTS_BACKEND", "inotify", 1);
  StreamRecorder overInotify({dir / "d"});
  ASSERT_TRUE(overInotify.start());
  setenv("FSEVENTS_BACKEND", "fanotify", 1);
  kernel_.overflow(true);
  FSEventStreamFlushSync(two.stream());
  constexpr FSEventStreamEventFlags kDropped = kToScan | kFSEventStreamEventFlagKernelDropped;
  EXPECT_TRUE(two.waitForEvent(dir / "a", kDropped));
  EXPECT_TRUE(two.waitForEvent(dir / "b", kDropped));
  EXPECT_TRUE(one.waitForEvent(dir / "c", kDropped));
  dir.write("a/after");
  dir.write("d/after");
  EXPECT_TRUE(two.waitForEvent(dir / "a/after", kFSEventStreamEventFlagItemCreated));
  ASSERT_TRUE(overInotify.waitForEvent(dir / "d/after", kFSEventStreamEventFlagItemCreated));
  for (const Seen &seen : overInotify.events()) EXPECT_FALSE(seen.flags & kToScan) << seen.path;
}

// A file system mounted inside a root that takes no mark: the mount point is to be scanned, and
// the log says why, once.
TEST(FanotifyStreams, AFileSystemMountedInsideARootThatRefusesTheMarkIsNamedForARescan) {
  SKIP_UNLESS_OVER_FANOTIFY("a fanotify mark refused");
  TempDir dir;
  const fs::path point = dir / "ram";
  fs::create_directories(point);
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  testing_support::StderrCapture capture;
  if (mount("none", point.c_str(), "ramfs", 0, nullptr) != 0) GTEST_SKIP() << "cannot mount a ramfs here: " << errno;
  std::unique_ptr<const fs::path, void (*)(const fs::path *)> mounted(
      &point, [](const fs::path *p) { umount2(p->c_str(), MNT_DETACH); });
  ASSERT_TRUE(recorder.waitForEvent(point, kFSEventStreamEventFlagMount));
  ASSERT_TRUE(recorder.waitForEvent(point, kToScan));
  EXPECT_NE(capture.text().find("cannot watch \"" + point.string() + "\" with fanotify"), std::string::npos)
      << capture.text();
  // The rest of the tree is watched as before.
  dir.write("beside");
  EXPECT_TRUE(recorder.waitForEvent(dir / "beside", kFSEventStreamEventFlagItemCreated));
}

// --- A tree larger than the inotify watch budget --------------------------------------------

constexpr int kBudget = 8;
constexpr int kTreeFolders = 40;

bool writeText(const std::string &path, const std::string &text) {
  std::ofstream file(path);
  file << text;
  return static_cast<bool>(file.flush());
}

// The group a privileged process made and marked the file system with before it gave up its
// privilege (here: moved into a user namespace of its own): the service is handed that group,
// and the mark it already has stands for the marks the service would set.
class PreparedKernel final : public fsevents::FanotifyKernel {
 public:
  int prepare(const std::string &fileSystem) {
    group_ = real_->open();
    if (group_ < 0) return group_;
    struct statfs status {};
    if (statfs(fileSystem.c_str(), &status) != 0) return -errno;
    marked_ = status.f_fsid;
    return real_->markFileSystem(fileSystem);
  }
  int open() override { return group_; }
  int markFileSystem(const std::string &path) override {
    struct statfs status {};
    if (statfs(path.c_str(), &status) == 0 && std::memcmp(&status.f_fsid, &marked_, sizeof marked_) == 0) return 0;
    return real_->markFileSystem(path);
  }
  int unmarkFileSystem(const std::string &) override { return 0; }
  ssize_t read(void *buffer, size_t size) override { return real_->read(buffer, size); }
  size_t queued() override { return real_->queued(); }
  int ignoreFilesIn(int folderFd) override { return real_->ignoreFilesIn(folderFd); }
  void stopIgnoring() override { real_->stopIgnoring(); }
  void close() override { real_->close(); }

 private:
  std::unique_ptr<fsevents::FanotifyKernel> real_ = fsevents::makeFanotifyKernel();
  int group_ = -1;
  fsid_t marked_{};
};

std::string folderAt(const std::string &root, int i) { return root + "/d" + std::to_string(i / 2) + (i % 2 ? "/e" : ""); }

// In a user namespace whose inotify watch limit is kBudget: a stream over fanotify on a tree of
// kTreeFolders folders reports every folder and file made in it, and nothing to scan; one over inotify
// on the same tree cannot watch it all. The exit status says which step failed.
int watchBeyondTheBudget(const std::string &root, PreparedKernel &kernel) {
  if (!writeText("/proc/self/setgroups", "deny") || !writeText("/proc/self/uid_map", "0 0 1") ||
      !writeText("/proc/self/gid_map", "0 0 1") ||
      !writeText("/proc/sys/user/max_inotify_watches", std::to_string(kBudget)))
    return 20;
  if (!fsevents::useFanotifyKernel(&kernel)) return 21;
  setenv("FSEVENTS_BACKEND", "fanotify", 1);
  StreamRecorder overFanotify({root});
  if (!overFanotify.start()) return 22;
  for (int i = 0; i < kTreeFolders; ++i) {
    fs::create_directories(folderAt(root, i));
    writeText(folderAt(root, i) + "/f", "x");
  }
  const bool whole = overFanotify.runUntil([&] {
    for (int i = 0; i < kTreeFolders; ++i)
      if (!overFanotify.has(folderAt(root, i), kFSEventStreamEventFlagItemCreated) ||
          !overFanotify.has(folderAt(root, i) + "/f", kFSEventStreamEventFlagItemCreated))
        return false;
    return true;
  });
  if (!whole) return 23;
  for (const Seen &seen : overFanotify.events())
    if (seen.flags & kToScan) return 24;
  // Refused at the start, or a folder named for a rescan: the budget is smaller than the tree.
  setenv("FSEVENTS_BACKEND", "inotify", 1);
  StreamRecorder overInotify({root});
  if (!overInotify.start()) return 0;
  return overInotify.runUntil([&] {
    return std::any_of(overInotify.events().begin(), overInotify.events().end(),
                       [](const Seen &seen) { return seen.flags & kToScan; });
  })
             ? 0
             : 25;
}

// In a child of its own: a mount namespace with a private tmpfs (so that only this test's changes
// reach the mark), the group made and the tmpfs marked as root, then a process made in a user
// namespace of its own for the rest.
int treeBeyondTheBudget(const std::string &base) {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 10;
  const std::string fileSystem = base + "/fs", root = fileSystem + "/tree";
  fs::create_directories(fileSystem);
  if (mount("tmpfs", fileSystem.c_str(), "tmpfs", 0, "size=16m") != 0) return 11;
  fs::create_directories(root);
  PreparedKernel kernel;
  if (kernel.prepare(fileSystem) != 0) return 12;
  // Made in the namespace rather than moved there: a sanitizer's runtime keeps a thread, and a
  // process with threads may not move.
  const pid_t inside = static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWNS | SIGCHLD, nullptr, nullptr,
                                                  nullptr, nullptr));
  if (inside < 0) return 13;
  if (inside == 0) _exit(watchBeyondTheBudget(root, kernel));
  int status = 0;
  return waitpid(inside, &status, 0) == inside && WIFEXITED(status) ? WEXITSTATUS(status) : 14;
}

TEST(FanotifyStreams, ATreeBeyondTheInotifyWatchBudgetIsWatchedWhole) {
  SKIP_UNLESS_OVER_FANOTIFY("inotify cannot watch more folders than its budget");
  TempDir dir;
  // 10-14, 20-22: the namespaces or the stream could not be set up; 23: changes were missing over
  // fanotify; 24: something was named for a rescan there; 25: inotify watched the tree whole after
  // all (the budget was not in force).
  EXPECT_EQ(testing_support::exitCodeOfChild([&] { return treeBeyondTheBudget(dir.path()); }), 0);
}

}  // namespace
}  // namespace fsevents_tests
