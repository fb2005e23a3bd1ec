// Faults of the kernel that a test cannot cause for real, through the service's kernel seam: a
// queue overflow, a full watch table, records of a removed watch, renames split or unpaired.
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "inotify_kernel.h"
#include "inotify_records.h"
#include "stderr_capture.h"
#include "stream_recorder.h"
#include "temp_dir.h"
#include "wait_for.h"
#include "with_scripted_kernel.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using KernelFaults = testing_support::WithScriptedKernel<testing::Test>;

TEST_F(KernelFaults, AQueueOverflowIsReportedOnTheRootAndWatchingGoesOn) {
  TempDir dir;
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  kernel_.inject({{-1, IN_Q_OVERFLOW, 0, ""}});
  FSEventStreamFlushSync(recorder.stream());
  ASSERT_TRUE(recorder.waitForEvent(dir.path(),
                                    kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagKernelDropped));
  dir.write("after");
  EXPECT_TRUE(recorder.waitForEvent(dir / "after", kFSEventStreamEventFlagItemCreated));
}

TEST_F(KernelFaults, AFolderBeyondTheWatchLimitMustBeScannedAndTheLogSaysHowToRaiseIt) {
  TempDir dir;
  kernel_.refuse(dir / "deep", ENOSPC);
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  testing_support::StderrCapture capture;
  fs::create_directories(dir / "deep");
  ASSERT_TRUE(recorder.waitForEvent(dir / "deep", kFSEventStreamEventFlagMustScanSubDirs));
  EXPECT_NE(capture.text().find("fs.inotify.max_user_watches"), std::string::npos) << capture.text();
}

TEST_F(KernelFaults, TheWatchLimitAtTheRootRefusesTheStart) {
  TempDir dir;
  kernel_.refuse(dir.path(), ENOSPC);
  testing_support::StderrCapture capture;
  StreamRecorder recorder({dir.path()});
  EXPECT_FALSE(recorder.start());
  EXPECT_NE(capture.text().find("fs.inotify.max_user_watches"), std::string::npos) << capture.text();
}

TEST_F(KernelFaults, RecordsOfAnUnknownWatchAreIgnored) {
  TempDir dir;
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  kernel_.inject({{987654, IN_CREATE, 0, "ghost"}});
  FSEventStreamFlushSync(recorder.stream());
  dir.write("real");
  ASSERT_TRUE(recorder.waitForEvent(dir / "real"));
  for (const Seen &seen : recorder.events()) EXPECT_EQ(seen.path.find("ghost"), std::string::npos);
}

TEST_F(KernelFaults, ARenameSplitAcrossTwoReadsStillPairs) {
  TempDir dir;
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  const int wd = kernel_.wdOf(dir.path());
  kernel_.inject({{wd, IN_MOVED_FROM, 9, "x"}});
  kernel_.inject({{wd, IN_MOVED_TO, 9, "y"}});
  FSEventStreamFlushSync(recorder.stream());
  EXPECT_TRUE(recorder.waitForRenamePair(dir / "x", dir / "y"));
}

// Two renames, one moving a watched folder out and one moving another folder in. Only folders
// show whether the halves were paired: a pair would take the folder that came in for the one that
// left, and never list it.
struct RenameHalves {
  const char *name;
  bool outFirst;
};

void PrintTo(const RenameHalves &c, std::ostream *out) { *out << c.name; }

class UnpairedRenames : public KernelFaults, public testing::WithParamInterface<RenameHalves> {};

TEST_P(UnpairedRenames, RenameHalvesWithDifferentCookiesAreTwoSeparateRenames) {
  TempDir dir;
  fs::create_directories(dir / "out");
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  const int wd = kernel_.wdOf(dir.path());
  // The real record of "in" being made waits in the kernel: to the service, it arrives by rename.
  kernel_.hold(true);
  const std::string inside = dir.write("in/f");
  const fsevents::Record out{wd, IN_MOVED_FROM | IN_ISDIR, 7, "out"};
  const fsevents::Record in{wd, IN_MOVED_TO | IN_ISDIR, 8, "in"};
  kernel_.inject(GetParam().outFirst ? std::vector<fsevents::Record>{out, in} : std::vector<fsevents::Record>{in, out});
  kernel_.hold(false);
  // Not waited for beyond the flush: a later walk of the watches (any change of the mount table
  // makes one) would list the folder anyway and hide a wrong pairing.
  FSEventStreamFlushSync(recorder.stream());
  EXPECT_TRUE(recorder.arrived(dir / "out", kFSEventStreamEventFlagItemRenamed));
  EXPECT_TRUE(recorder.arrived(dir / "in", kFSEventStreamEventFlagItemRenamed));
  EXPECT_TRUE(recorder.arrived(inside, kFSEventStreamEventFlagItemCreated))
      << "\nthe folder moved in was not listed, as if it were the one moved out";
}

INSTANTIATE_TEST_SUITE_P(KernelFaults, UnpairedRenames,
                         testing::Values(RenameHalves{"OutThenIn", true}, RenameHalves{"InThenOut", false}),
                         [](const testing::TestParamInfo<RenameHalves> &info) { return info.param.name; });

TEST_F(KernelFaults, FoldersThatARewatchFindsBeforeTheirRecordsArriveStillReportTheirFiles) {
  TempDir dir;
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  kernel_.hold(true);
  const std::string first = dir.write("a/f");
  const std::string second = dir.write("a/b/g");
  // Changing the exclusions makes the service walk its watches again, ahead of the records.
  CFArrayRef none = createStringArray({});
  ASSERT_TRUE(FSEventStreamSetExclusionPaths(recorder.stream(), none));
  CFRelease(none);
  kernel_.hold(false);
  FSEventStreamFlushSync(recorder.stream());
  EXPECT_TRUE(recorder.waitForEvent(first, kFSEventStreamEventFlagItemCreated));
  EXPECT_TRUE(recorder.waitForEvent(second, kFSEventStreamEventFlagItemCreated));
}

TEST_F(KernelFaults, AStoppedStreamThatWouldHoldTooManyEventsRestartsWithADropOnItsRoot) {
  TempDir dir;
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  FSEventStreamStop(recorder.stream());
  const int wd = kernel_.wdOf(dir.path());
  const FSEventStreamEventId before = FSEventsGetCurrentEventId();
  // One more distinct path than a stream holds, in reads of a size the reader takes.
  constexpr int kRecords = 32769;
  for (int first = 0; first < kRecords; first += 4000) {
    std::vector<fsevents::Record> records;
    for (int i = first; i < std::min(first + 4000, kRecords); ++i)
      records.push_back({wd, IN_CREATE, 0, "n" + std::to_string(i)});
    kernel_.inject(records);
  }
  dir.write("wake");  // a real record makes the reader drain, injected records first
  ASSERT_TRUE(testing_support::waitFor([&] { return FSEventsGetCurrentEventId() >= before + kRecords; }));
  ASSERT_TRUE(recorder.start());
  ASSERT_TRUE(recorder.waitForEvent(dir.path(),
                                    kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped));
  EXPECT_EQ(recorder.events().front().path, dir.path());
  EXPECT_LT(recorder.events().size(), 10u);
}

}  // namespace
}  // namespace fsevents_tests
