// Kernel faults through the events service's kernel seam that its own tests leave out: the watch
// limit reached half-way through a tree that exists at Start, a folder the kernel refuses for want
// of permission (which a test running as root cannot cause for real), and a watch the kernel
// drops while its folder stays.
#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "kernel.h"
#include "records.h"
#include "stderr_capture.h"
#include "stream_recorder.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The real inotify kernel, except for the folders a test has it refuse and the records it puts
// before the real ones.
class FaultyKernel final : public fsevents::Kernel {
 public:
  int open() override { return real().open(); }
  int addWatch(const std::string &path, uint32_t mask) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto refused = refused_.find(path);
      if (refused != refused_.end()) return -refused->second;
    }
    int wd = real().addWatch(path, mask);
    std::lock_guard<std::mutex> lock(mutex_);
    if (wd >= 0) wds_[path] = wd;
    return wd;
  }
  void removeWatch(int wd) override { real().removeWatch(wd); }
  ssize_t read(void *buffer, size_t size) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!injected_.empty() && injected_.size() <= size) {
        std::memcpy(buffer, injected_.data(), injected_.size());
        ssize_t count = static_cast<ssize_t>(injected_.size());
        injected_.clear();
        return count;
      }
    }
    return real().read(buffer, size);
  }
  void close() override { real().close(); }

  void refuse(const std::string &path, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    refused_[path] = error;
  }
  // Handed out by the next read; the reader sees it at its next drain (a flush asks for one).
  void inject(const fsevents::Record &record) {
    std::lock_guard<std::mutex> lock(mutex_);
    fsevents::appendRecord(injected_, record);
  }
  int wdOf(const std::string &path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return wds_.at(path);
  }

 private:
  static Kernel &real() { return fsevents::inotifyKernel(); }
  std::mutex mutex_;
  std::map<std::string, int> refused_;
  std::map<std::string, int> wds_;
  std::string injected_;
};

template <class Base>
class WithFaultyKernel : public Base {
 protected:
  void SetUp() override { ASSERT_TRUE(fsevents::useKernel(&kernel_)); }
  void TearDown() override { EXPECT_TRUE(fsevents::useKernel(nullptr)); }
  FaultyKernel kernel_;
};

using KernelRefusals = WithFaultyKernel<testing::TestWithParam<int>>;
using KernelDrops = WithFaultyKernel<testing::Test>;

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
  kernel_.inject({kernel_.wdOf(dir / "kept"), IN_IGNORED, 0, ""});
  FSEventStreamFlushSync(recorder.stream());
  dir.write("kept/after");
  EXPECT_TRUE(recorder.runUntil([&] {
    return recorder.has(dir / "kept" / "after") || recorder.has(dir / "kept", kFSEventStreamEventFlagMustScanSubDirs);
  }));
}

}  // namespace
}  // namespace fsevents_tests
