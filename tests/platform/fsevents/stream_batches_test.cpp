// How a stream hands its events over in batches, judged against the files the test made: a flush
// during a listing, the size of a batch, and a callback that stops its stream with more batches
// waiting. The floods are made on a file system of the process's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "backend_under_test.h"
#include "stream_recorder.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr FSEventStreamEventFlags kCreatedFile = kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile;
// The most events a stream hands its callback at once.
constexpr size_t kBatchBound = 8192;

// Empty files f0, f1, ... in `folder`, made as fast as the kernel takes them: made without being
// opened, one kernel event each, so that a loaded machine's kernel queue holds the flood.
std::vector<std::string> makeFiles(const fs::path &folder, size_t count) {
  fs::create_directories(folder);
  std::vector<std::string> files;
  for (size_t i = 0; i < count; ++i) {
    files.push_back(folder / ("f" + std::to_string(i)));
    EXPECT_EQ(mknod(files.back().c_str(), S_IFREG | 0600, 0), 0) << files.back();
  }
  return files;
}

// The files of `made` that arrived as created; the first few missing are named in `missing`.
size_t countCreated(const StreamRecorder &recorder, const std::vector<std::string> &made, std::string *missing) {
  std::vector<std::string> seen;
  for (const Seen &event : recorder.events())
    if ((event.flags & kCreatedFile) == kCreatedFile) seen.push_back(event.path);
  std::sort(seen.begin(), seen.end());
  size_t found = 0;
  for (const std::string &file : made) {
    if (std::binary_search(seen.begin(), seen.end(), file))
      ++found;
    else if (missing->size() < 200)
      *missing += " " + file;
  }
  return found;
}

bool flaggedForRescan(const StreamRecorder &recorder, const fs::path &folder) {
  for (const Seen &event : recorder.events())
    if ((event.flags & kFSEventStreamEventFlagMustScanSubDirs) &&
        (event.path == folder || folder.string().rfind(event.path + "/", 0) == 0))
      return true;
  return false;
}

bool kernelDropped(const StreamRecorder &recorder) {
  for (const Seen &event : recorder.events())
    if (event.flags & kFSEventStreamEventFlagKernelDropped) return true;
  return false;
}

// The run loop of this thread holds a stream whose events the service has all queued: a second
// stream on the same folder, started here and turned until it has the file made last, has them.
void awaitQueued(const TempDir &dir) {
  StreamRecorder witness({dir.path()});
  ASSERT_TRUE(witness.start());
  dir.write("last");
  ASSERT_TRUE(witness.waitForEvent(dir / "last", kFSEventStreamEventFlagItemCreated));
}

TEST(StreamBatches, AFlushRightAfterAFolderOfManyFilesMovesInReturnsWithEveryFileToldOrTheFolderFlagged) {
  TempDir outside(TempDir::Where::kOwnFileSystem), dir(TempDir::Where::kOwnFileSystem);
  const std::vector<std::string> outsideFiles = makeFiles(outside / "many", 20000);
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  fs::rename(outside / "many", dir / "many");
  FSEventStreamFlushSync(recorder.stream());
  if (testing_support::overFanotify()) {
    // As on macOS, a folder moved in is its one event, which the flush must have brought.
    EXPECT_TRUE(recorder.arrived(dir / "many", kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsDir));
    return;
  }
  if (flaggedForRescan(recorder, dir / "many")) return;
  std::vector<std::string> made;
  for (size_t i = 0; i < outsideFiles.size(); ++i) made.push_back(dir / "many" / ("f" + std::to_string(i)));
  std::string missing;
  EXPECT_EQ(countCreated(recorder, made, &missing), made.size()) << "missing when the flush returned:" << missing;
}

struct Flood {
  const char *name;
  // The files are made while the stream is stopped, and the stream started again afterwards.
  bool whileStopped;
};

void PrintTo(const Flood &flood, std::ostream *out) { *out << flood.name; }

class BatchBound : public testing::TestWithParam<Flood> {};

// The latency is long enough that the bound, not the timer, cuts the batches.
TEST_P(BatchBound, NoBatchHoldsMoreThanTheBoundAndNoneOfTheFloodIsLost) {
  TempDir dir(TempDir::Where::kOwnFileSystem);
  StreamRecorder recorder({dir.path()}, {kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents, 5.0});
  ASSERT_TRUE(recorder.start());
  if (GetParam().whileStopped) FSEventStreamStop(recorder.stream());
  const std::vector<std::string> made = makeFiles(dir / "flood", 20000);
  if (GetParam().whileStopped) {
    awaitQueued(dir);
    ASSERT_TRUE(recorder.start());
  }
  FSEventStreamFlushSync(recorder.stream());
  std::string missing;
  recorder.runUntil([&] { return countCreated(recorder, made, &missing) == made.size() || kernelDropped(recorder); });
  for (size_t size : recorder.batchSizes()) EXPECT_LE(size, kBatchBound);
  // A kernel queue that overflowed on a starved machine is a loss told, not one of the stream's.
  if (kernelDropped(recorder)) return;
  missing.clear();
  EXPECT_EQ(countCreated(recorder, made, &missing), made.size()) << "missing:" << missing;
  EXPECT_FALSE(flaggedForRescan(recorder, dir / "flood"));
}

INSTANTIATE_TEST_SUITE_P(StreamBatches, BatchBound,
                         testing::Values(Flood{"WhileStarted", false}, Flood{"HeldWhileStopped", true}),
                         [](const testing::TestParamInfo<Flood> &info) { return info.param.name; });

// A stream in a mode of its own, so that the witness's run loop turns never deliver to it.
struct StoppingClient {
  size_t batches = 0;

  static void callback(ConstFSEventStreamRef stream, void *info, size_t, void *, const FSEventStreamEventFlags[],
                       const FSEventStreamEventId[]) {
    if (++static_cast<StoppingClient *>(info)->batches == 1) FSEventStreamStop(const_cast<FSEventStreamRef>(stream));
  }
};

TEST(StreamBatches, ACallbackThatStopsItsStreamIsGivenNoneOfTheBatchesAlreadyWaiting) {
  TempDir dir(TempDir::Where::kOwnFileSystem);
  const CFStringRef heldMode = CFSTR("StoppingClientMode");
  StoppingClient client;
  FSEventStreamContext context{0, &client, nullptr, nullptr, nullptr};
  CFArrayRef paths = createStringArray({dir.path()});
  FSEventStreamRef stream =
      FSEventStreamCreate(nullptr, StoppingClient::callback, &context, paths, kFSEventStreamEventIdSinceNow, 0.01,
                          kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents);
  CFRelease(paths);
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), heldMode);
  ASSERT_TRUE(FSEventStreamStart(stream));
  // Past two full batches: at least two wait whatever the timer did.
  makeFiles(dir / "many", 2 * kBatchBound + 100);
  awaitQueued(dir);
  CFRunLoopRunInMode(heldMode, 10.0, true);
  CFRunLoopRunInMode(heldMode, 0.0, false);
  EXPECT_EQ(client.batches, 1u);
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
}

}  // namespace
}  // namespace fsevents_tests
