// Places where a watcher could silently watch nothing: a folder above the root the kernel will
// not watch, a path longer than the kernel takes, a file as the root, a folder the watch limit
// kept unwatched. Each is either watched for real or named to the client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "inotify_kernel.h"
#include "stderr_capture.h"
#include "stream_recorder.h"
#include "temp_dir.h"
#include "with_scripted_kernel.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr FSEventStreamEventFlags kRescan = kFSEventStreamEventFlagMustScanSubDirs;

using WatchHoles = testing_support::WithScriptedKernel<testing::Test>;

TEST_F(WatchHoles, TheWatchLimitAboveTheRootRefusesTheStart) {
  TempDir dir;
  fs::create_directories(dir / "root");
  kernel_.refuse(dir.path(), ENOSPC);
  testing_support::StderrCapture capture;
  StreamRecorder recorder({dir / "root"});
  EXPECT_FALSE(recorder.start());
  EXPECT_NE(capture.text().find("fs.inotify.max_user_watches"), std::string::npos) << capture.text();
}

TEST_F(WatchHoles, AFolderAboveTheRootThatCannotBeWatchedOtherwiseNamesTheRootForARescan) {
  TempDir dir;
  fs::create_directories(dir / "root");
  kernel_.refuse(dir.path(), EACCES);
  StreamRecorder recorder({dir / "root"});
  ASSERT_TRUE(recorder.start());
  EXPECT_TRUE(recorder.waitForEvent(dir / "root", kRescan));
  dir.write("root/f");
  EXPECT_TRUE(recorder.waitForEvent(dir / "root/f", kFSEventStreamEventFlagItemCreated));
}

TEST_F(WatchHoles, AFolderTheLimitKeptUnwatchedIsWatchedOnceWatchesComeFreeAndNamedForARescan) {
  TempDir dir;
  fs::create_directories(dir / "starved");
  fs::create_directories(dir / "spare");
  kernel_.refuse(dir / "starved", ENOSPC);
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  ASSERT_TRUE(recorder.waitForEvent(dir / "starved", kRescan));
  kernel_.allow(dir / "starved");
  // Removing a watched folder frees its watch.
  fs::remove(dir / "spare");
  ASSERT_TRUE(recorder.runUntil([&] {
    int rescans = 0;
    for (const Seen &seen : recorder.events()) rescans += seen.path == dir / "starved" && (seen.flags & kRescan);
    return rescans == 2;
  }));
  dir.write("starved/now");
  EXPECT_TRUE(recorder.waitForEvent(dir / "starved/now", kFSEventStreamEventFlagItemCreated));
}

TEST(WatchedFile, AFileAsTheRootReportsItsWritesAndAttributesAndNothingBesideIt) {
  TempDir dir;
  const std::string file = dir.write("watched");
  StreamRecorder recorder({file});
  ASSERT_TRUE(recorder.start());
  dir.write("beside");
  std::ofstream(file, std::ios::app) << "more";
  ASSERT_TRUE(recorder.waitForEvent(file, kFSEventStreamEventFlagItemModified | kFSEventStreamEventFlagItemIsFile));
  // touch -d: an attribute change whose kind the file's times tell however soon it follows the write.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  ASSERT_TRUE(recorder.waitForEvent(file, kFSEventStreamEventFlagItemInodeMetaMod));
  for (const Seen &seen : recorder.events()) EXPECT_EQ(seen.path, file);
}

// Made one level at a time: the whole path is longer than the kernel takes in one piece.
std::string makeDeepFolder(const std::string &top, int levels) {
  const std::string name(200, 'd');
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  std::string path = top;
  for (int i = 0; i < levels; ++i) {
    mkdirat(fd, name.c_str(), 0755);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    path += "/" + name;
  }
  close(fd);
  return path;
}

// Writes `file` in the folder `levels` down, after making `folder` there first when it is given.
void writeAt(const std::string &top, int levels, const std::string &file, const std::string &folder = "") {
  const std::string name(200, 'd');
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels; ++i) {
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  if (!folder.empty()) {
    mkdirat(fd, folder.c_str(), 0755);
    int next = openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  close(openat(fd, file.c_str(), O_CREAT | O_WRONLY, 0644));
  close(fd);
}

TEST(LongPaths, ChangesBelowAPathLongerThanTheKernelTakesAreReported) {
  TempDir dir;
  const int levels = 25;
  const std::string deep = makeDeepFolder(dir.path(), levels);
  ASSERT_GT(deep.size(), 4096u);
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  writeAt(dir.path(), levels, "bottom");
  EXPECT_TRUE(recorder.waitForEvent(deep + "/bottom", kFSEventStreamEventFlagItemCreated));
  // A folder made that deep is watched and listed too.
  writeAt(dir.path(), levels, "inside", "made");
  EXPECT_TRUE(recorder.waitForEvent(deep + "/made/inside", kFSEventStreamEventFlagItemCreated));
  const std::string name(200, 'd');
  fs::remove_all(dir / name);
}

}  // namespace
}  // namespace fsevents_tests
