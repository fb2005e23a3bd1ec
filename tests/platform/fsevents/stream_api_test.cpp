// The stream calls that need no file change: creation, refusals, queries, description.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "stderr_capture.h"
#include "stream_recorder.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace fsevents_tests {
namespace {

using testing_support::TempDir;

// These tests call the FSEvents C functions directly and check their answers, from refused
// creation through scheduling, starting, flushing and description to the global id, UUID and
// journal queries. A stream goes through a fixed order: create, schedule on a run loop, start,
// stop, invalidate, release. Callbacks run only while the scheduled run loop is turned, so a test
// that expects events either turns its own loop or gives the stream a thread. Tests that only
// query or expect a refusal pass a callback that does nothing.
void ignore(ConstFSEventStreamRef, void *, size_t, void *, const FSEventStreamEventFlags[],
            const FSEventStreamEventId[]) {}

// The context comes before the flags and callback here, unlike in FSEventStreamCreate, so that
// tests can leave out what they don't vary. A non-null result belongs to the caller, who must
// release it.
FSEventStreamRef create(CFArrayRef paths, FSEventStreamContext *context = nullptr,
                        FSEventStreamCreateFlags flags = kFSEventStreamCreateFlagUseCFTypes,
                        FSEventStreamCallback callback = ignore) {
  return FSEventStreamCreate(nullptr, callback, context, paths, kFSEventStreamEventIdSinceNow, 0.5, flags);
}

// Each call spoils one argument and keeps the others valid, so a null result points at that
// argument. Nothing comes back to release.
TEST(StreamApi, CreationRefusesWhatCannotMakeAStream) {
  CFArrayRef good = createStringArray({"/tmp"});
  CFArrayRef empty = createStringArray({});
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &(const int &)7);
  const void *values[] = {number};
  CFArrayRef notStrings = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  FSEventStreamContext versionOne{1, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(create(good, nullptr, kFSEventStreamCreateFlagUseCFTypes, nullptr), nullptr);
  EXPECT_EQ(create(nullptr), nullptr);
  EXPECT_EQ(create(empty), nullptr);
  EXPECT_EQ(create(notStrings), nullptr);
  EXPECT_EQ(create(good, &versionOne), nullptr);
  // The flags replace the default instead of adding to it, so extended data is asked for without
  // kFSEventStreamCreateFlagUseCFTypes, which it depends on.
  EXPECT_EQ(create(good, nullptr, kFSEventStreamCreateFlagUseExtendedData), nullptr);
  CFRelease(good);
  CFRelease(empty);
  CFRelease(notStrings);
  CFRelease(number);
}

// The balance goes up on retain and down on release of the info. It must be 1 after creation, stay
// 1 while the stream's own count goes to 2 and back, and reach 0 with the last release.
TEST(StreamApi, TheContextInfoIsRetainedAtCreationAndReleasedAtTheLastRelease) {
  // Static, so the lambdas can reach it without a capture; a capturing lambda would not convert to
  // the C function pointers of the context.
  static std::atomic<int> balance{0};
  FSEventStreamContext context{0, &balance,
                               [](const void *info) {
                                 ++balance;
                                 return info;
                               },
                               [](const void *) { --balance; }, nullptr};
  CFArrayRef paths = createStringArray({"/tmp"});
  FSEventStreamRef stream = create(paths, &context);
  CFRelease(paths);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(balance, 1);
  FSEventStreamRetain(stream);
  FSEventStreamRelease(stream);
  EXPECT_EQ(balance, 1);
  FSEventStreamRelease(stream);
  EXPECT_EQ(balance, 0);
}

// The one stream passes through its states in order, and the last start comes after invalidation
// has taken it off its run loop. Invalidation does not drop the test's reference, so the release
// is still needed.
TEST(StreamApi, StartRefusesAnUnscheduledOrInvalidatedStreamAndASecondStartChangesNothing) {
  TempDir dir;
  CFArrayRef paths = createStringArray({dir.path()});
  FSEventStreamRef stream = create(paths);
  CFRelease(paths);
  {
    testing_support::StderrCapture capture;
    EXPECT_FALSE(FSEventStreamStart(stream));
    EXPECT_NE(capture.text().find("not scheduled"), std::string::npos);
  }
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  EXPECT_TRUE(FSEventStreamStart(stream));
  EXPECT_TRUE(FSEventStreamStart(stream));
  FSEventStreamStop(stream);
  FSEventStreamInvalidate(stream);
  EXPECT_FALSE(FSEventStreamStart(stream));
  FSEventStreamRelease(stream);
}

// One path over the limit, with the same folder repeated, so duplicates count too. The refusal is
// expected from the start, not from creation.
TEST(StreamApi, StartRefusesMoreThan4096Paths) {
  CFArrayRef paths = createStringArray(std::vector<std::string>(4097, "/tmp"));
  FSEventStreamRef stream = create(paths);
  CFRelease(paths);
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  EXPECT_FALSE(FSEventStreamStart(stream));
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
}

TEST(StreamApi, QueriesAnswerWhatTheStreamWasMadeWith) {
  CFArrayRef paths = createStringArray({"/tmp/./x", "relative"});
  FSEventStreamRef stream =
      FSEventStreamCreate(nullptr, ignore, nullptr, paths, 1234, 0.25, kFSEventStreamCreateFlagUseCFTypes);
  CFRelease(paths);
  // No event has been delivered, so the latest id is still the starting id given at creation.
  EXPECT_EQ(FSEventStreamGetLatestEventId(stream), 1234u);
  EXPECT_EQ(FSEventStreamGetDeviceBeingWatched(stream), 0);
  CFArrayRef watched = FSEventStreamCopyPathsBeingWatched(stream);
  ASSERT_EQ(CFArrayGetCount(watched), 2);
  // Paths come back as they were given: the "/./" is not folded and the relative path is not made
  // absolute.
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(watched, 0))), "/tmp/./x");
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(watched, 1))), "relative");
  CFRelease(watched);

  // Scheduled before it is described, because the text is expected to name the run loop mode.
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
  CFStringRef description = FSEventStreamCopyDescription(stream);
  std::string text = textOf(description);
  CFRelease(description);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // address after it differs between runs.
  EXPECT_EQ(text.rfind("FSEventStreamRef @ 0x", 0), 0u) << text;
  // The latency of 0.25 seconds is printed as 250000 microseconds, and flags 0x00000001 is
  // kFSEventStreamCreateFlagUseCFTypes alone.
  for (const char *line : {"   numPathsToWatch = 2\n", "        pathsToWatch[0] = '/tmp/./x'\n",
                           "   latestEventId = 1234\n", "   latency = 250000 (microseconds)\n",
                           "   flags = 0x00000001\n", "   runLoopMode = kCFRunLoopCommonModes\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  {
    testing_support::StderrCapture capture;
    FSEventStreamShow(stream);
    EXPECT_EQ(capture.text(), text);
  }
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
}

TEST(StreamApi, ADeviceStreamWatchesPathsRelativeToTheDevicesMountPoint) {
  TempDir dir;
  struct stat status;
  ASSERT_EQ(stat(dir.path().c_str(), &status), 0);
  // The mount point is "/" or a folder above the temporary folder; the path below it is relative.
  std::string mount = dir.path();
  // Climbs while the parent has the same device number; the last folder that had it is the mount
  // point.
  for (std::string candidate = dir.path().parent_path(); !candidate.empty();
       candidate = std::filesystem::path(candidate).parent_path()) {
    struct stat above;
    if (stat(candidate.c_str(), &above) != 0 || above.st_dev != status.st_dev) break;
    mount = candidate;
    // The parent of "/" is "/" itself, so without this the loop would not end.
    if (candidate == "/") break;
  }
  // With mount "/", "/tmp/x" becomes "tmp/x"; with mount "/tmp", five characters are cut and "x"
  // is left. The root needs its own case because its only slash is already the separator.
  const std::string relative = mount == "/" ? dir.path().string().substr(1) : dir.path().string().substr(mount.size() + 1);
  CFArrayRef paths = createStringArray({relative});
  // Used only for its default flags: CF types, which the callback's casts rely on, and file
  // events, so that the file itself is named.
  StreamOptions options;
  struct Seen {
    std::vector<std::string> paths;
  } seen;
  FSEventStreamContext context{0, &seen, nullptr, nullptr, nullptr};
  FSEventStreamRef stream = FSEventStreamCreateRelativeToDevice(
      nullptr,
      [](ConstFSEventStreamRef, void *info, size_t n, void *paths, const FSEventStreamEventFlags[],
         const FSEventStreamEventId[]) {
        for (size_t i = 0; i < n; ++i)
          static_cast<Seen *>(info)->paths.push_back(
              textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(paths), i))));
      },
      &context, status.st_dev, paths, kFSEventStreamEventIdSinceNow, 0.0, options.flags);
  CFRelease(paths);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(FSEventStreamGetDeviceBeingWatched(stream), status.st_dev);
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  ASSERT_TRUE(FSEventStreamStart(stream));
  dir.write("f");
  // Events of a device stream carry paths relative to the device's root, so there is no leading
  // slash.
  const std::string expected = relative + "/f";
  // The callback runs on this thread inside these short turns of the loop, so the list needs no
  // lock.
  EXPECT_TRUE(testing_support::waitFor(
      [&] { return std::find(seen.paths.begin(), seen.paths.end(), expected) != seen.paths.end(); },
      [] { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true); }));
  FSEventStreamStop(stream);
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
}

TEST(StreamApi, ADeviceWithoutAMountedFileSystemCannotStart) {
  CFArrayRef paths = createStringArray({""});
  FSEventStreamRef stream = FSEventStreamCreateRelativeToDevice(nullptr, ignore, nullptr, 0x7ffffff0, paths,
                                                                kFSEventStreamEventIdSinceNow, 0.0,
                                                                kFSEventStreamCreateFlagUseCFTypes);
  CFRelease(paths);
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  EXPECT_FALSE(FSEventStreamStart(stream));
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
}

// With a latency of 3600 seconds the batch would not arrive by itself during the test, so a
// delivery shows that the flush caused it.
TEST(StreamApi, FlushSyncFromAnotherThreadReturnsOnceTheStreamsRunLoopDeliveredTheBatch) {
  TempDir dir;
  std::atomic<int> delivered{0};
  std::atomic<CFRunLoopRef> loop{nullptr};
  FSEventStreamContext context{0, &delivered, nullptr, nullptr, nullptr};
  CFArrayRef paths = createStringArray({dir.path()});
  FSEventStreamRef stream = FSEventStreamCreate(
      nullptr,
      [](ConstFSEventStreamRef, void *info, size_t n, void *, const FSEventStreamEventFlags[],
         const FSEventStreamEventId[]) { *static_cast<std::atomic<int> *>(info) += static_cast<int>(n); },
      &context, paths, kFSEventStreamEventIdSinceNow, 3600.0,
      kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents);
  CFRelease(paths);
  std::thread runner([&] {
    FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    // Published only after scheduling, because the main thread starts the stream as soon as it
    // sees a value, and an unscheduled stream refuses to start.
    loop = CFRunLoopGetCurrent();
    // The run ends as finished once the mode has no sources left, which happens when the main
    // thread invalidates the stream.
    while (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0e10, false) != kCFRunLoopRunFinished) {
    }
  });
  ASSERT_TRUE(testing_support::waitFor([&] { return loop != nullptr; }));
  ASSERT_TRUE(FSEventStreamStart(stream));
  dir.write("f");
  // An id of 0 means that nothing is pending yet, so this polls until the write has reached the
  // stream.
  ASSERT_TRUE(testing_support::waitFor([&] { return FSEventStreamFlushAsync(stream) != 0; }));
  FSEventStreamFlushSync(stream);
  EXPECT_GE(delivered, 1);
  FSEventStreamStop(stream);
  // Must come before the join: it empties the runner's loop, and without it the join would wait
  // on.
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
  runner.join();
}

TEST(GlobalQueries, CurrentEventIdRisesWithEvents) {
  TempDir dir;
  const FSEventStreamEventId before = FSEventsGetCurrentEventId();
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  dir.write("f");
  ASSERT_TRUE(recorder.waitForEvent(dir / "f"));
  EXPECT_GT(FSEventsGetCurrentEventId(), before);
  // Other activity on the system may raise the current id further, so the recorded id is only
  // bounded by it.
  EXPECT_LE(recorder.events().back().id, FSEventsGetCurrentEventId());
}

TEST(GlobalQueries, UuidIsStablePerMountedDeviceAndNullForOthers) {
  struct stat status;
  ASSERT_EQ(stat("/", &status), 0);
  CFUUIDRef first = FSEventsCopyUUIDForDevice(status.st_dev);
  CFUUIDRef second = FSEventsCopyUUIDForDevice(status.st_dev);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each call returns a reference of its own, so the values are compared, not the pointers, and
  // both are released.
  EXPECT_TRUE(CFEqual(first, second));
  CFRelease(first);
  CFRelease(second);
  EXPECT_EQ(FSEventsCopyUUIDForDevice(0x7ffffff0), nullptr);
}

TEST(GlobalQueries, LastIdBeforeATimeAndPurgeAnswerFromTheJournal) {
  TempDir dir;
  struct stat status;
  ASSERT_EQ(stat(dir.path().c_str(), &status), 0);
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  dir.write("f");
  ASSERT_TRUE(recorder.waitForEvent(dir / "f"));
  const FSEventStreamEventId seen = recorder.events().back().id;
  // The extra second puts the limit safely after the event just seen.
  EXPECT_GE(FSEventsGetLastEventIdForDeviceBeforeTime(status.st_dev, CFAbsoluteTimeGetCurrent() + 1), seen);
  // Absolute time 0.0 is the start of 2001, before anything in the journal, so the answer is 0.
  EXPECT_EQ(FSEventsGetLastEventIdForDeviceBeforeTime(status.st_dev, 0.0), 0u);

  CFUUIDRef before = FSEventsCopyUUIDForDevice(status.st_dev);
  const bool purged = FSEventsPurgeEventsForDeviceUpToEventId(status.st_dev, FSEventsGetCurrentEventId());
  // Purging needs root. Run as root, this test really discards the device's event history.
  EXPECT_EQ(purged, geteuid() == 0);
  CFUUIDRef after = FSEventsCopyUUIDForDevice(status.st_dev);
  // A purge gives the device a new UUID, which tells clients that their stored ids no longer
  // apply; a refused purge must leave it alone.
  EXPECT_EQ(!CFEqual(before, after), purged);
  CFRelease(before);
  CFRelease(after);
}

}  // namespace
}  // namespace fsevents_tests
