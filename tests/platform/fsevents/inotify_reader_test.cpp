// The kernel's queue is read while the service thread is held up in a slow file-system call: a
// burst larger than the kernel's queue, made while the service thread waits in a watch, is told
// whole, without a loss.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "stream_recorder.h"
#include "temp_dir.h"
#include "with_scripted_kernel.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using HeldUpService = testing_support::WithScriptedKernel<testing::Test>;

size_t kernelQueueLength() {
  size_t length = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> length;
  return length;
}

void createEmpty(const fs::path &path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  close(fd);
}

size_t createdIn(const StreamRecorder &recorder, const fs::path &folder) {
  std::set<std::string> names;
  for (const Seen &seen : recorder.events())
    if ((seen.flags & kFSEventStreamEventFlagItemCreated) && fs::path(seen.path).parent_path() == folder)
      names.insert(seen.path);
  return names.size();
}

bool rescanAsked(const StreamRecorder &recorder) {
  for (const Seen &seen : recorder.events())
    if (seen.flags & kFSEventStreamEventFlagMustScanSubDirs) return true;
  return false;
}

TEST_F(HeldUpService, ABurstLargerThanTheKernelsQueueWhileTheServiceThreadWaitsIsToldWhole) {
  const size_t queue = kernelQueueLength();
  if (queue == 0 || queue > 100000) GTEST_SKIP() << "the kernel's queue holds " << queue << " records";
  TempDir dir;
  fs::create_directories(dir / "burst");
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  kernel_.stall(dir / "slow");
  fs::create_directories(dir / "slow");
  ASSERT_TRUE(kernel_.waitUntilStalled());
  // One record each: more than the kernel holds while nobody reads.
  const size_t files = queue + queue / 4;
  for (size_t i = 0; i < files; ++i) createEmpty(dir / "burst" / ("f" + std::to_string(i)));
  kernel_.release();
  FSEventStreamFlushSync(recorder.stream());
  recorder.runUntil([&] { return createdIn(recorder, dir / "burst") == files || rescanAsked(recorder); });
  EXPECT_FALSE(rescanAsked(recorder));
  EXPECT_EQ(createdIn(recorder, dir / "burst"), files);
  EXPECT_TRUE(recorder.arrived(dir / "slow", kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsDir));
}

}  // namespace
}  // namespace fsevents_tests
