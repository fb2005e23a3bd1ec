// Start, Stop, the flushes and the queries of an instance's stream, and what each does on an object
// that holds no stream.
#include <gmock/gmock.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "fsevents_fixture.h"
#include "host/exception.h"
#include "host/values.h"
#include "stderr_capture.h"
#include "temp_dir.h"

namespace fsevents_test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

using StreamControl = FSEventsTQWTest;

// Latency that never runs out during a test: only a flush delivers.
constexpr double kNeverDue = 600.0;

// One row of the table below. The declaration both selects the method and labels the row in
// failure messages.
struct UnconstructedCase {
  const char *declaration;
  // Calls the method and gives its result as a number (a handle as its address); 0 for none.
  std::function<std::uint64_t(const host::Object &)> call;
};

template <class R>
std::uint64_t AsNumber(R result) {
  // Has to be if constexpr: a static_cast from a pointer to an integer does not compile, so the
  // branch that does not fit R must be discarded. A nil handle and a false both come out as 0.
  if constexpr (std::is_pointer_v<R>)
    return reinterpret_cast<std::uintptr_t>(result);
  else
    return static_cast<std::uint64_t>(result);
}

template <class R>
UnconstructedCase Returning(const char *declaration) {
  // Captures only the pointer to the declaration, so the text must outlive the row; the string
  // literals passed below do.
  return {declaration, [declaration](const host::Object &o) { return AsNumber(CallDirectly<R>(o, declaration)); }};
}

// There is no result to convert, so the row supplies the 0 itself. Its check of the value passes
// trivially, and the exception checks carry the test.
UnconstructedCase ReturningNothing(const char *declaration) {
  return {declaration, [declaration](const host::Object &o) {
            CallDirectly<void>(o, declaration);
            return std::uint64_t{0};
          }};
}

TEST_F(StreamControl, EveryMethodOfAnUnconstructedObjectRaisesNilObjectAndReturnsItsFailureValue) {
  // A real array, so that the failure comes from the missing stream and not from a nil argument.
  // It is declared before the table because a row captures it by reference.
  host::Object paths = StringArray({"/tmp"});
  const UnconstructedCase cases[] = {
      {"SetExclusionPaths(paths() as String) as boolean",
       [&](const host::Object &o) {
         // Written out because this method takes an argument, which Returning has no way to pass.
         return AsNumber(
             CallDirectly<unsigned char>(o, "SetExclusionPaths(paths() as String) as boolean", paths.handle()));
       }},
      Returning<host::ObjectHandle>("ExclusionPaths as String()"),
      Returning<host::ObjectHandle>("PathsBeingWatched as String()"),
      Returning<host::StringHandle>("Description as string"),
      ReturningNothing("Show"),
      ReturningNothing("Stop"),
      Returning<unsigned char>("Start as boolean"),
      ReturningNothing("FlushSync"),
      Returning<std::int64_t>("DeviceBeingWatched as integer"),
      Returning<std::uint64_t>("FlushAsync as UInt64"),
      Returning<std::uint64_t>("GetLatestEventId as UInt64"),
  };
  for (const UnconstructedCase &c : cases) {
    // A fresh object for each row, so that nothing one method does can affect the next.
    host::Object watcher = Unconstructed();
    EXPECT_EQ(c.call(watcher), 0u) << c.declaration;
    // CallDirectly returns normally and the exception is left pending. Collecting it here also
    // keeps it from being counted in the next row, which expects exactly one.
    std::vector<host::RaisedException> raised = host::takePendingExceptions();
    // ASSERT, because the lines below read raised[0].
    ASSERT_EQ(raised.size(), 1u) << c.declaration;
    EXPECT_EQ(raised[0].className, "NilObjectException") << c.declaration;
    EXPECT_EQ(raised[0].message, "Object not initialized") << c.declaration;
    EXPECT_EQ(raised[0].errorNumber, 0) << c.declaration;
    EXPECT_EQ(watcher.integerProperty("Handle"), 0) << c.declaration;
    EXPECT_FALSE(watcher.booleanProperty("Running")) << c.declaration;
  }
}

TEST_F(StreamControl, RunningFollowsStartAndStop) {
  testing_support::TempDir folder;
  host::Object watcher = FSEventsTQW().construct(kStringConstructor, host::String::fromUtf8(folder.path().string()),
                                                 kSinceNow, kLatency, kFileEvents);
  EXPECT_NE(watcher.integerProperty("Handle"), 0);
  watcher.call("Stop");  // never started: the service is asked all the same
  EXPECT_FALSE(watcher.booleanProperty("Running"));
  EXPECT_TRUE(watcher.call<bool>("Start as boolean"));
  EXPECT_TRUE(watcher.booleanProperty("Running"));
  // Starting a running stream succeeds too and leaves it running.
  EXPECT_TRUE(watcher.call<bool>("Start as boolean"));
  EXPECT_TRUE(watcher.booleanProperty("Running"));
  watcher.call("Stop");
  EXPECT_FALSE(watcher.booleanProperty("Running"));
  // Stop is not final: the same stream can be started again without a new construction.
  EXPECT_TRUE(watcher.call<bool>("Start as boolean"));
  EXPECT_TRUE(watcher.booleanProperty("Running"));
}

TEST_F(StreamControl, AStartTheServiceRefusesLeavesRunningFalse) {
  // Stands for a device that is not mounted. Construction still succeeds with it, and the refusal
  // shows only at Start.
  const std::int64_t unmountedDevice = 0x7FFFFFF0;
  host::Object watcher = FSEventsTQW().construct(kDeviceStringConstructor, unmountedDevice, host::String::fromUtf8("a"),
                                                 kSinceNow, kLatency, kNoFlags);
  EXPECT_FALSE(watcher.call<bool>("Start as boolean"));
  EXPECT_FALSE(watcher.booleanProperty("Running"));
}

TEST_F(StreamControl, FlushSyncDeliversWhatHappenedBeforeItReturns) {
  testing_support::TempDir folder;
  host::Object watcher = FSEventsTQW().construct(kStringConstructor, host::String::fromUtf8(folder.path().string()),
                                                 kSinceNow, kNeverDue, kFileEvents);
  EventLog log(watcher);
  ASSERT_TRUE(watcher.call<bool>("Start as boolean"));
  folder.write("file");
  // No run loop is run in this test and the latency is 600 seconds, so the event can reach the log
  // only from within this call.
  watcher.call("FlushSync");
  EXPECT_TRUE(log.contains((folder / "file").string()));
}

TEST_F(StreamControl, FlushAsyncAsksForPromptDeliveryAndGivesTheLastIdQueued) {
  testing_support::TempDir folder;
  host::Object watcher = FSEventsTQW().construct(kStringConstructor, host::String::fromUtf8(folder.path().string()),
                                                 kSinceNow, kNeverDue, kFileEvents);
  EventLog log(watcher);
  ASSERT_TRUE(watcher.call<bool>("Start as boolean"));
  // Nothing has been queued yet, and 0 says so.
  EXPECT_EQ(watcher.call<std::uint64_t>("FlushAsync as UInt64"), 0u);
  folder.write("file");
  // The service learns of the write in its own time, so a single flush could come too early and
  // find nothing. Each round asks again until the file is in the log.
  ASSERT_TRUE(RunLoopUntil([&] {
    watcher.call<std::uint64_t>("FlushAsync as UInt64");
    return log.contains((folder / "file").string());
  }));
  // A file's creation and its write merge into one event; the service counts the write's id too.
  EXPECT_GE(watcher.call<std::uint64_t>("FlushAsync as UInt64"), log.events().back().eventID);
}

TEST_F(StreamControl, LatestEventIdIsSinceWhenUntilTheFirstBatchThenItsLastId) {
  testing_support::TempDir folder;
  host::Object watcher = StartedWatcher(folder.path());
  EventLog log(watcher);
  // Nothing has been delivered yet, so the stream still answers with the starting point it was
  // constructed with.
  EXPECT_EQ(watcher.call<std::uint64_t>("GetLatestEventId as UInt64"), kSinceNow);
  for (const char *name : {"a", "b"}) folder.write(name);
  // Waits for both files; the log is then also certain not to be empty when back() is read below.
  ASSERT_TRUE(RunLoopUntil([&] { return log.events().size() >= 2; }));
  const std::uint64_t latest = watcher.call<std::uint64_t>("GetLatestEventId as UInt64");
  EXPECT_NE(latest, kSinceNow);
  // At least and not equal, since an ID merged into an earlier event counts for the stream but is
  // not in the log.
  EXPECT_GE(latest, log.events().back().eventID);
  // Read after latest, and the system-wide ID only grows, so it cannot be the smaller one.
  EXPECT_GE(FSEventsTQW().callShared<std::uint64_t>("GetCurrentEventId as UInt64"), latest);
}

TEST_F(StreamControl, QueriesDescribeTheStream) {
  testing_support::TempDir one, two;
  host::Object watcher = FSEventsTQW().construct(
      kStringsConstructor, StringArray({one.path().string(), two.path().string()}), kSinceNow, kLatency, kFileEvents);
  EXPECT_THAT(Strings(watcher.call<host::Object>("PathsBeingWatched as String()")),
              ElementsAre(one.path().string(), two.path().string()));
  // A stream made from plain paths belongs to no particular device and answers 0.
  EXPECT_EQ(watcher.call<std::int64_t>("DeviceBeingWatched as integer"), 0);

  const std::string description = watcher.call<host::String>("Description as string").utf8().value_or("");
  EXPECT_THAT(description, StartsWith("FSEventStreamRef @ 0x"));
  // The description counts paths from zero, so [1] is the second folder.
  EXPECT_THAT(description, HasSubstr("pathsToWatch[1] = '" + two.path().string() + "'"));
  // Must exist before Show is called, because Show writes to stderr and returns nothing.
  testing_support::StderrCapture shown;
  watcher.call("Show");
  // A substring match, so that other text on stderr does not fail the test.
  EXPECT_THAT(shown.text(), HasSubstr(description));
}

}  // namespace
}  // namespace fsevents_test
