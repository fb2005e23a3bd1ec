// A stream gives back everything it took: over its life 200 folders are made in its root and
// removed again or moved out of it, and the process's open descriptors and the inotify instance's watches are
// counted as the kernel tells them (/proc/self/fd, /proc/self/fdinfo), not as the service
// believes. One descriptor or watch kept per folder would leave hundreds behind.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "store_setting.h"
#include "stream_recorder.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 200;

size_t openDescriptors() {
  size_t count = 0;
  for (const fs::directory_entry &entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The watches of every inotify instance of this process.
size_t inotifyWatches() {
  size_t count = 0;
  for (const fs::directory_entry &entry : fs::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream info(entry.path());
    for (std::string line; std::getline(info, line);)
      if (line.rfind("inotify wd:", 0) == 0) ++count;
  }
  return count;
}

TEST(DescriptorLifetime, AStreamsFoldersMadeAndRemovedLeaveNoDescriptorOrWatchBehind) {
  // The store's own connections and files would be counted too; what is counted is the watching.
  testing_support::StoreSetting off("off");
  testing_support::TempDir dir, outside;
  // This thread's run loop, made at its first use, lives as long as the thread.
  CFRunLoopGetCurrent();
  const size_t descriptorsBefore = openDescriptors();
  {
    StreamRecorder recorder({dir.path().string()});
    ASSERT_TRUE(recorder.start());
    FSEventStreamFlushSync(recorder.stream());
    const size_t watchesStarted = inotifyWatches();
    const size_t descriptorsStarted = openDescriptors();
    for (int i = 0; i < kFolders; ++i) fs::create_directories(dir / ("made" + std::to_string(i)) / "inner");
    const std::string last = (dir / ("made" + std::to_string(kFolders - 1)) / "inner").string();
    ASSERT_TRUE(recorder.waitForEvent(last, kFSEventStreamEventFlagItemCreated));
    // Half removed, half moved out of the root, where the service lets go of their watches.
    for (int i = 0; i < kFolders / 2; ++i) fs::remove_all(dir / ("made" + std::to_string(i)));
    for (int i = kFolders / 2; i < kFolders; ++i)
      fs::rename(dir / ("made" + std::to_string(i)), outside / ("made" + std::to_string(i)));
    const std::string lastGone = (dir / ("made" + std::to_string(kFolders - 1))).string();
    ASSERT_TRUE(recorder.waitForEvent(lastGone, kFSEventStreamEventFlagItemRenamed));
    FSEventStreamFlushSync(recorder.stream());
    EXPECT_EQ(inotifyWatches(), watchesStarted) << "watches kept of folders removed";
    EXPECT_EQ(openDescriptors(), descriptorsStarted) << "descriptors kept of folders removed";
  }
  EXPECT_EQ(openDescriptors(), descriptorsBefore) << "descriptors kept once the stream is gone";
}

}  // namespace
}  // namespace fsevents_tests
