// Kernel faults through the events service's kernel seam that its own tests leave out: the watch
// limit reached half-way through a tree that exists at Start, a folder the kernel refuses for want
// of permission (which a test running as root cannot cause for real), and a watch the kernel
// drops while its folder stays.
#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <cerrno>
#include <filesystem>

#include "inotify_kernel.h"
#include "stderr_capture.h"
#include "stream_recorder.h"
#include "temp_dir.h"
#include "with_scripted_kernel.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using KernelRefusals = testing_support::WithScriptedKernel<testing::TestWithParam<int>>;
using KernelDrops = testing_support::WithScriptedKernel<testing::Test>;

// A folder inside the tree that cannot be watched must be scanned by the client, everything
// around it goes on being watched, and only the watch limit names its setting.
TEST_P(KernelRefusals, AFolderInsideAnExistingTreeMustBeScannedAndTheRestIsWatched) {
  const int error = GetParam();
  TempDir dir;
  fs::create_directories(dir / "a" / "refused" / "below");
  fs::create_directories(dir / "a" / "sibling");
  kernel_.refuse(dir / "a" / "refused", error);
  testing_support::StderrCapture capture;
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  ASSERT_TRUE(recorder.waitForEvent(dir / "a" / "refused", kFSEventStreamEventFlagMustScanSubDirs));
  dir.write("a/sibling/file");
  EXPECT_TRUE(recorder.waitForEvent(dir / "a" / "sibling" / "file", kFSEventStreamEventFlagItemCreated));
  const bool namesTheLimit = capture.text().find("fs.inotify.max_user_watches") != std::string::npos;
  EXPECT_EQ(namesTheLimit, error == ENOSPC) << capture.text();
}

INSTANTIATE_TEST_SUITE_P(WatchLimitOrPermission, KernelRefusals, testing::Values(ENOSPC, EACCES),
                         [](const testing::TestParamInfo<int> &info) {
                           return info.param == ENOSPC ? std::string("WatchLimit") : std::string("NoPermission");
                         });

// The kernel says a watch is gone (IN_IGNORED) though its folder is still there: what happens in
// that folder afterwards must still reach the client, or the folder must be named for a rescan.
TEST_F(KernelDrops, AWatchDroppedWhileItsFolderStaysIsWatchedAgainOrRescanned) {
  TempDir dir;
  fs::create_directories(dir / "kept");
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  kernel_.inject({{kernel_.wdOf(dir / "kept"), IN_IGNORED, 0, ""}});
  FSEventStreamFlushSync(recorder.stream());
  dir.write("kept/after");
  EXPECT_TRUE(recorder.runUntil([&] {
    return recorder.has(dir / "kept" / "after") || recorder.has(dir / "kept", kFSEventStreamEventFlagMustScanSubDirs);
  }));
}

}  // namespace
}  // namespace fsevents_tests
