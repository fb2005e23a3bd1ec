// The six constructors on real folders, their nil and empty inputs, and what they pass on to the
// events service (flags, device numbers).
#include <gmock/gmock.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fsevents_fixture.h"
#include "host/exception.h"
#include "host/values.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace fsevents_test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Carries one ConstructorForm per run, so each TEST_P body below is repeated for every form that
// ConstructorForms() returns. A body reaches the constructor through the form only and must not
// assume which one is behind it.
class EveryConstructor : public FSEventsTQWTest, public testing::WithParamInterface<ConstructorForm> {};

TEST_P(EveryConstructor, ReportsCreatedModifiedRenamedAndRemovedFiles) {
  testing_support::TempDir folder;
  const ConstructorForm &form = GetParam();
  host::Object watcher = form.watch(folder.path(), kSinceNow, kLatency, kFileEvents);
  // Attached between construction and Start, so no delivery can come before the log is listening.
  EventLog log(watcher);
  EXPECT_FALSE(watcher.booleanProperty("Running"));
  ASSERT_TRUE(watcher.call<bool>("Start as boolean"));
  EXPECT_TRUE(watcher.booleanProperty("Running"));

  // The log is searched by the paths the events carry. form.reported() gives the folder in that
  // spelling for the constructor under test, so the file names are appended to it and not to
  // folder.path().
  const std::string before = form.reported(folder.path()) + "/before", after = form.reported(folder.path()) + "/after";
  folder.write("before", "created");
  // Append mode keeps the text already written. The temporary stream dies at the end of the
  // statement, which flushes and closes the file before the rename.
  std::ofstream(folder / "before", std::ios::app) << "modified";
  std::filesystem::rename(folder / "before", folder / "after");
  std::filesystem::remove(folder / "after");
  // The removal is the last of the four changes, so its flag on the new name means the earlier
  // ones have been reported too. A wait for an earlier change could end with flags still missing.
  ASSERT_TRUE(RunLoopUntil([&] { return log.flagsAt(after) & kItemRemoved; }));

  // The mask drops flags the test does not care about, and the comparison with the whole set
  // demands all four. A mere non-zero check would pass with one of them.
  EXPECT_EQ(log.flagsAt(before) & (kItemCreated | kItemModified | kItemRenamed | kItemIsFile),
            kItemCreated | kItemModified | kItemRenamed | kItemIsFile);
  EXPECT_EQ(log.flagsAt(after) & (kItemRenamed | kItemRemoved), kItemRenamed | kItemRemoved);
  // Compares each event with the one before it, hence the start at 1; the strict comparison fails
  // on a repeated ID as well as on a falling one.
  for (std::size_t i = 1; i < log.events().size(); ++i)
    EXPECT_LT(log.events()[i - 1].eventID, log.events()[i].eventID) << "event " << i;
  for (const DeliveredEvent &event : log.events()) {
    // The index counts from zero within a count, so a count of 3 allows 0, 1 and 2, and a count of
    // 0 can never pass.
    EXPECT_LT(event.index, event.count);
    EXPECT_GE(event.index, 0);
  }
}

// Made on a thread of its own that runs its run loop, while this one runs the main run loop.
TEST_P(EveryConstructor, DeliversOnItsRunLoopWhenConstructedOnAnotherThread) {
  testing_support::TempDir folder;
  const ConstructorForm &form = GetParam();
  host::Object watcher;
  // The handshake between the threads: ready says the started object has been handed over,
  // delivered that the handler ran, done that the constructing thread may end. deliveredOn is a
  // plain variable; it is written before delivered is set and read only after delivered is seen
  // true, which orders the two accesses.
  std::atomic<bool> ready{false}, delivered{false}, done{false};
  std::thread::id deliveredOn;
  std::thread constructing([&] {
    host::Object made = form.watch(folder.path(), kSinceNow, kLatency, kFileEvents);
    made.setEventHandler("Callback", [&](std::int64_t, std::int64_t, host::String, std::int64_t, std::uint64_t) {
      // Later events must not write deliveredOn again, because the main thread may be reading it
      // once delivered is true.
      if (delivered) return;
      deliveredOn = std::this_thread::get_id();
      delivered = true;
    });
    EXPECT_TRUE(made.call<bool>("Start as boolean"));
    // Handed over before ready is set, so a thread that sees ready also sees the object.
    watcher = std::move(made);
    ready = true;
    // The second callable runs between checks of done. It gives this thread's run loop slices of
    // up to 0.02 seconds, without which a stream scheduled here could not deliver; the true
    // argument ends a slice after one handled source, so done is looked at again soon.
    testing_support::waitFor([&] { return done.load(); },
                             [] { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, true); });
  });
  // Taken while the thread is still joinable; after join() its get_id() would give the empty ID.
  const std::thread::id constructingId = constructing.get_id(), mainId = std::this_thread::get_id();
  // EXPECT and not ASSERT from here to the join: an early return would destroy a joinable
  // std::thread, which terminates the whole program.
  EXPECT_TRUE(testing_support::waitFor([&] { return ready.load(); }));
  folder.write("file");
  EXPECT_TRUE(RunLoopUntil([&] { return delivered.load(); }));
  // Without a delivery deliveredOn is still the empty ID, which would be shown as "another" and
  // add a second, misleading failure.
  if (delivered) {
    auto where = [&](std::thread::id id) {
      return id == mainId ? "the main run loop" : id == constructingId ? "the constructing thread's" : "another";
    };
    EXPECT_STREQ(where(deliveredOn), form.deliversOnMainRunLoop ? "the main run loop" : "the constructing thread's");
  }
  // Given up before done is set, so the constructing thread is still there to run its loop while
  // the object goes away.
  watcher = host::Object();
  done = true;
  constructing.join();
}

// The form's name becomes the suffix of the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Forms, EveryConstructor, testing::ValuesIn(ConstructorForms()),
                         [](const testing::TestParamInfo<ConstructorForm> &info) { return info.param.name; });

// What a constructor given nil or empty inputs does: fail, or watch what is left.
struct InputCase {
  const char *name;
  // Calls a constructor on an object that already exists, so the object can still be inspected
  // after the constructor has thrown.
  std::function<void(const host::Object &watcher, const std::filesystem::path &folder)> construct;
  // The paths the stream watches ("." for the test's folder); none for a construction that must fail.
  std::optional<std::vector<std::string>> watched;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; otherwise it
// would dump the struct's bytes.
void PrintTo(const InputCase &input, std::ostream *out) { *out << input.name; }

const std::int64_t kAnyDevice = 1;

std::vector<InputCase> InputCases() {
  using P = const std::filesystem::path &;
  using W = const host::Object &;
  // The rows outlive this function, so their lambdas capture nil and the two helpers by value; a
  // capture by reference would dangle.
  host::String nil;
  auto strings = [](std::vector<host::String> elements) { return host::newStringArray(elements); };
  auto path = [](P folder) { return host::String::fromUtf8(folder.string()); };
  return {
      {"FolderItemNil", [](W w, P) { w.call(kFolderItemConstructor, host::Object(), kSinceNow, kLatency, kNoFlags); },
       std::nullopt},
      {"FolderItemWithoutPath",
       [](W w, P) { w.call(kFolderItemConstructor, host::newFolderItem(""), kSinceNow, kLatency, kNoFlags); },
       std::nullopt},
      {"FolderItemsNil", [](W w, P) { w.call(kFolderItemsConstructor, host::Object(), kSinceNow, kLatency, kNoFlags); },
       std::nullopt},
      {"FolderItemsEmpty",
       [](W w, P) {
         // An array that exists but has no elements, as opposed to the nil array in the row above.
         w.call(kFolderItemsConstructor, host::newObjectArray("FolderItem", {}), kSinceNow, kLatency, kNoFlags);
       },
       std::nullopt},
      {"FolderItemsNilAndPathlessElementsSkipped",
       [](W w, P f) {
         // Of the three elements only the last has a path, so exactly one folder is left to watch.
         host::Object items = host::newObjectArray(
             "FolderItem", {host::Object(), host::newFolderItem(""), host::newFolderItem(f.string())});
         w.call(kFolderItemsConstructor, items, kSinceNow, kLatency, kNoFlags);
       },
       std::vector<std::string>{"."}},
      {"StringNil", [nil](W w, P) { w.call(kStringConstructor, nil, kSinceNow, kLatency, kNoFlags); }, std::nullopt},
      {"StringsNil", [](W w, P) { w.call(kStringsConstructor, host::Object(), kSinceNow, kLatency, kNoFlags); },
       std::nullopt},
      {"StringsEmpty", [strings](W w, P) { w.call(kStringsConstructor, strings({}), kSinceNow, kLatency, kNoFlags); },
       std::nullopt},
      {"StringsOnlyNil",
       [strings, nil](W w, P) { w.call(kStringsConstructor, strings({nil}), kSinceNow, kLatency, kNoFlags); },
       std::nullopt},
      {"StringsNilElementSkipped",
       [strings, nil, path](W w, P f) {
         w.call(kStringsConstructor, strings({nil, path(f)}), kSinceNow, kLatency, kNoFlags);
       },
       std::vector<std::string>{"."}},
      {"DeviceStringNilIsTheDeviceRoot",
       [nil](W w, P) { w.call(kDeviceStringConstructor, kAnyDevice, nil, kSinceNow, kLatency, kNoFlags); },
       std::vector<std::string>{""}},  // reads back as nil: the host has no empty strings
      {"DeviceStringsNil",
       [](W w, P) { w.call(kDeviceStringsConstructor, kAnyDevice, host::Object(), kSinceNow, kLatency, kNoFlags); },
       std::nullopt},
      {"DeviceStringsEmpty",
       [strings](W w, P) { w.call(kDeviceStringsConstructor, kAnyDevice, strings({}), kSinceNow, kLatency, kNoFlags); },
       std::nullopt},
      {"DeviceStringsNilElementIsTheDeviceRoot",
       [strings, nil](W w, P) {
         // A nil element is kept here, while the constructor without a device drops it: {nil, "a"}
         // gives two watched paths, the device root and "a".
         w.call(kDeviceStringsConstructor, kAnyDevice, strings({nil, host::String::fromUtf8("a")}), kSinceNow, kLatency,
                kNoFlags);
       },
       std::vector<std::string>{"", "a"}},
  };
}

class NilAndEmptyInputs : public FSEventsTQWTest, public testing::WithParamInterface<InputCase> {};

TEST_P(NilAndEmptyInputs, FailOrWatchWhatIsLeft) {
  testing_support::TempDir folder;
  const InputCase &input = GetParam();
  // Made apart from the constructor call so that Handle can be read after a failure; a failed
  // construct() would give back no object.
  host::Object watcher = Unconstructed();
  if (!input.watched) {
    try {
      input.construct(watcher, folder.path());
      // Reached only when the constructor returned normally.
      ADD_FAILURE() << "no exception";
    } catch (const host::HostException &raised) {
      EXPECT_EQ(raised.className(), "UnsupportedOperationException");
      EXPECT_EQ(raised.message(), "Failed to initialize FSEvents stream.");
      EXPECT_EQ(raised.errorNumber(), 0);
    }
    EXPECT_EQ(watcher.integerProperty("Handle"), 0);
    return;
  }
  input.construct(watcher, folder.path());
  std::vector<std::optional<std::string>> expected;
  // Turns a row's shorthand into what the object reads back: "." becomes the test's folder, an
  // empty path becomes nil, anything else stays. So {"", "a"} is expected as nil followed by "a".
  for (const std::string &path : *input.watched)
    expected.push_back(path.empty() ? std::nullopt : std::optional(path == "." ? folder.path().string() : path));
  EXPECT_THAT(Strings(watcher.call<host::Object>("PathsBeingWatched as String()")), ElementsAreArray(expected));
  EXPECT_NE(watcher.integerProperty("Handle"), 0);
  EXPECT_FALSE(watcher.booleanProperty("Running"));
}

INSTANTIATE_TEST_SUITE_P(Rows, NilAndEmptyInputs, testing::ValuesIn(InputCases()),
                         [](const testing::TestParamInfo<InputCase> &info) { return info.param.name; });

using Construction = FSEventsTQWTest;

// The stream's flags as its description shows them.
std::string CreateFlagsShown(const host::Object &watcher) {
  std::string description = watcher.call<host::String>("Description as string").utf8().value_or("");
  // Cuts from the marker to the end of its line, giving for example "flags = 0x00000011". Without
  // a line break substr stops at the end of the text; without the marker the whole description is
  // returned, so the failing comparison shows it.
  std::size_t at = description.find("flags = ");
  return at == std::string::npos ? description : description.substr(at, description.find('\n', at) - at);
}

// Bit 0x1 is on in every shown value, given or not: 0 becomes 0x01 and 0x10 becomes 0x11. In the
// third row bit 32 is cut off and 0x12 becomes 0x13; -1 has all 32 low bits set already.
TEST_F(Construction, FlagsReachTheServiceAsTheirLow32BitsWithPathsAsCFStrings) {
  testing_support::TempDir folder;
  const struct {
    std::int64_t given;
    const char *shown;
  } cases[] = {
      {0, "flags = 0x00000001"},
      {kFileEvents, "flags = 0x00000011"},
      {(std::int64_t{1} << 32) | 0x12, "flags = 0x00000013"},
      {-1, "flags = 0xffffffff"},
  };
  for (const auto &c : cases) {
    host::Object watcher = FSEventsTQW().construct(kStringConstructor, host::String::fromUtf8(folder.path().string()),
                                                   kSinceNow, kLatency, c.given);
    EXPECT_EQ(CreateFlagsShown(watcher), c.shown) << "flags " << c.given;
  }
}

// Adding 7 times 2^32 leaves the low 32 bits alone, so the same device is read back. 0xFFFFFFFF is
// positive in 64 bits but reads back as -1, because the 32-bit number is signed.
TEST_F(Construction, DeviceNumbersReachTheServiceAsTheirLow32Bits) {
  const std::int64_t device = DeviceOf(std::filesystem::temp_directory_path());
  const struct {
    std::int64_t given;
    std::int64_t watched;
  } cases[] = {
      {device, device},
      {device + (std::int64_t{7} << 32), device},
      {0xFFFFFFFF, -1},
      {-1, -1},
  };
  for (const auto &c : cases) {
    host::Object watcher = FSEventsTQW().construct(kDeviceStringConstructor, c.given, host::String::fromUtf8("tmp"),
                                                   kSinceNow, kLatency, kNoFlags);
    EXPECT_EQ(watcher.call<std::int64_t>("DeviceBeingWatched as integer"), c.watched) << "device " << c.given;
  }
}

TEST_F(Construction, ConstructingALiveObjectAgainReplacesItsStream) {
  testing_support::TempDir first, second;
  host::Object watcher = StartedWatcher(first.path());
  // Stays attached through the second construction, so this one log would receive events from
  // either stream.
  EventLog log(watcher);
  watcher.call(kStringConstructor, host::String::fromUtf8(second.path().string()), kSinceNow, kLatency, kFileEvents);
  // The replacement has not been started, although the stream before it was running.
  EXPECT_FALSE(watcher.booleanProperty("Running"));
  EXPECT_THAT(Strings(watcher.call<host::Object>("PathsBeingWatched as String()")),
              ElementsAre(second.path().string()));
  ASSERT_TRUE(watcher.call<bool>("Start as boolean"));

  // The first folder is written first, so a surviving old stream would have had the earlier change
  // to report by the time "new" is seen.
  first.write("old");
  second.write("new");
  ASSERT_TRUE(RunLoopUntil([&] { return log.contains((second / "new").string()); }));
  EXPECT_FALSE(log.contains((first / "old").string()));
}

}  // namespace
}  // namespace fsevents_test
