// What reaches the program's Callback handler: one call per event with its index, the batch size,
// the path, the flags and the id; and when nothing may reach it.
#include <gmock/gmock.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fsevents_fixture.h"
#include "host/class_records.h"
#include "host/runtime.h"
#include "temp_dir.h"

namespace fsevents_test {
namespace {

using Callback = FSEventsTQWTest;

TEST_F(Callback, ABatchOfThreeMakesThreeCallsInOrder) {
  testing_support::TempDir folder;
  host::Object watcher = StartedWatcher(folder.path());
  EventLog log(watcher);
  // The three files are written before the run loop gets to run, so that their events can arrive
  // as one batch of three.
  for (const char *name : {"a", "b", "c"}) folder.write(name);
  ASSERT_TRUE(RunLoopUntil([&] { return log.events().size() >= 3; }));

  ASSERT_EQ(log.events().size(), 3u);
  const char *names[] = {"a", "b", "c"};
  // The index counts from 0 within the batch, while the count is the same for all of its events.
  for (std::int64_t i = 0; i < 3; ++i) {
    const DeliveredEvent &event = log.events()[i];
    EXPECT_EQ(event.index, i);
    EXPECT_EQ(event.count, 3);
    EXPECT_EQ(event.path, (folder / names[i]).string());
    EXPECT_EQ(event.flags & (kItemCreated | kItemIsFile), kItemCreated | kItemIsFile);
  }
}

std::size_t Calls(const char *service) { return host::runtime().callCount(service); }

// Adding both build services together makes the count hold for older and newer hosts alike.
std::size_t HostStringsBuilt() { return Calls("REALBuildString") + Calls("REALBuildStringWithEncoding"); }

TEST_F(Callback, TheHandlerIsLookedUpOncePerBatch) {
  testing_support::TempDir folder;
  host::Object watcher = StartedWatcher(folder.path());
  EventLog log(watcher);
  // Look-ups made while the watcher was constructed and started are left out by counting from
  // here.
  const std::size_t lookUps = Calls("GetEventInstance");
  for (const char *name : {"a", "b", "c"}) folder.write(name);
  ASSERT_TRUE(RunLoopUntil([&] { return log.events().size() >= 3; }));
  // One look-up per batch can only be told from one per event if the three events really came
  // together.
  ASSERT_EQ(log.events().front().count, 3);
  EXPECT_EQ(Calls("GetEventInstance") - lookUps, 1u);
}

// No EventLog is attached, so the program has no handler. The look-up is then the only trace a
// delivered batch leaves, and the wait is for that.
TEST_F(Callback, AProgramWithoutAHandlerCostsNoPathConversions) {
  testing_support::TempDir folder;
  host::Object watcher = StartedWatcher(folder.path());
  const std::size_t lookUps = Calls("GetEventInstance"), built = HostStringsBuilt();
  folder.write("file");
  ASSERT_TRUE(RunLoopUntil([&] { return Calls("GetEventInstance") > lookUps; }));
  // The missing handler is noticed before any path is turned into a host string.
  EXPECT_EQ(HostStringsBuilt(), built);
}

TEST_F(Callback, FolderLevelStreamsReportTheFolderItemLevelStreamsTheItem) {
  testing_support::TempDir folder;
  const std::string file = (folder / "file").string();
  // The folder's path ends in a slash when the stream reports folders. Its expected flags are 0,
  // so the flag check asks nothing of that case and the path alone decides it.
  const struct {
    std::int64_t createFlags;
    std::string path;
    std::int64_t flags;
  } cases[] = {
      {kNoFlags, folder.path().string() + "/", 0},
      {kFileEvents, file, kItemCreated | kItemIsFile},
  };
  for (const auto &c : cases) {
    host::Object watcher = StartedWatcher(folder.path(), c.createFlags);
    EventLog log(watcher);
    // The first pass leaves the file behind. Removing it makes the second pass create it again,
    // without which no created flag could be expected.
    std::filesystem::remove(file);
    folder.write("file");
    ASSERT_TRUE(RunLoopUntil([&] { return log.contains(c.path); })) << "flags " << c.createFlags;
    EXPECT_EQ(log.flagsAt(c.path) & c.flags, c.flags);
  }
}

TEST_F(Callback, ExtendedDataPathsArriveAsNilWithTheirFlags) {
  testing_support::TempDir folder;
  host::Object watcher = StartedWatcher(folder.path(), kFileEvents | kUseExtendedData);
  EventLog log(watcher);
  folder.write("file");
  ASSERT_TRUE(RunLoopUntil([&] { return !log.events().empty(); }));
  for (const DeliveredEvent &event : log.events()) {
    // With extended data there is no plain path to hand over, but the event is still delivered,
    // with its flags and a real id.
    EXPECT_EQ(event.path, std::nullopt);
    EXPECT_EQ(event.flags & (kItemCreated | kItemIsFile), kItemCreated | kItemIsFile);
    EXPECT_NE(event.eventID, 0u);
  }
}

TEST_F(Callback, AHandlerThatStopsGetsTheRestOfItsBatchAndNothingAfter) {
  testing_support::TempDir folder;
  host::Object watcher = StartedWatcher(folder.path());
  EventLog log(watcher, [&](const DeliveredEvent &event) {
    // Stopping at the first event leaves two of the batch undelivered. The wait for three events
    // below passes only if those two still come.
    if (event.index == 0) watcher.call("Stop");
  });
  for (const char *name : {"a", "b", "c"}) folder.write(name);
  ASSERT_TRUE(RunLoopUntil([&] { return log.events().size() >= 3; }));
  EXPECT_FALSE(watcher.booleanProperty("Running"));

  // Nothing arriving proves little by itself, since the event might just be late. A second watcher
  // on the same folder shows that the change has been delivered, and only then is the first log
  // checked.
  host::Object witness = StartedWatcher(folder.path());
  EventLog seen(witness);
  folder.write("after");
  ASSERT_TRUE(RunLoopUntil([&] { return seen.contains((folder / "after").string()); }));
  EXPECT_EQ(log.events().size(), 3u);
}

TEST_F(Callback, NothingArrivesBeforeStart) {
  testing_support::TempDir folder;
  host::Object watcher = FSEventsTQW().construct(kStringConstructor, host::String::fromUtf8(folder.path().string()),
                                                 kSinceNow, kLatency, kFileEvents);
  EventLog log(watcher);
  host::Object witness = StartedWatcher(folder.path());
  EventLog seen(witness);
  folder.write("file");
  // Once the witness has seen the file, an event for the watcher that was constructed but not
  // started would have had its chance too.
  ASSERT_TRUE(RunLoopUntil([&] { return seen.contains((folder / "file").string()); }));
  EXPECT_TRUE(log.events().empty());
}

TEST_F(Callback, AHandlerThatDestroysItsObjectEndsTheBatch) {
  testing_support::TempDir folder;
  host::Object watcher = StartedWatcher(folder.path());
  // The handler drops the test's reference to the object that is calling it. Unlike Stop, which
  // lets the batch finish, this must end it after the first event, hence the count of 1 below.
  EventLog log(watcher, [&](const DeliveredEvent &) { watcher = host::Object(); });
  for (const char *name : {"a", "b", "c"}) folder.write(name);
  ASSERT_TRUE(RunLoopUntil([&] { return !log.events().empty(); }));

  host::Object witness = StartedWatcher(folder.path());
  EventLog seen(witness);
  folder.write("after");
  ASSERT_TRUE(RunLoopUntil([&] { return seen.contains((folder / "after").string()); }));
  EXPECT_EQ(log.events().size(), 1u);
}

TEST_F(Callback, AHandlerThatConstructsItsObjectAgainGetsTheRestOfItsBatch) {
  testing_support::TempDir folder, other;
  host::Object watcher = StartedWatcher(folder.path());
  EventLog log(watcher, [&](const DeliveredEvent &event) {
    // Constructing again on every event would replace the stream three times; once, with two
    // events still to come, is enough to show whether they get through.
    if (event.index == 0)
      watcher.call(kStringConstructor, host::String::fromUtf8(other.path().string()), kSinceNow, kLatency,
                   kFileEvents);
  });
  for (const char *name : {"a", "b", "c"}) folder.write(name);
  // The wait is for the first event only, because how many follow is what the test is about.
  ASSERT_TRUE(RunLoopUntil([&] { return !log.events().empty(); }));
  ASSERT_EQ(log.events().front().count, 3);

  // The batch is over once a later change elsewhere has been delivered.
  host::Object witness = StartedWatcher(folder.path());
  EventLog seen(witness);
  folder.write("after");
  ASSERT_TRUE(RunLoopUntil([&] { return seen.contains((folder / "after").string()); }));
  // The new stream watches `other`, so the file "after" adds nothing to this log and the three
  // events are those of the old batch.
  EXPECT_EQ(log.events().size(), 3u) << "a constructor called by the handler ended the batch";
  // A handle other than 0 shows that the object came out of the handler's call with a stream.
  EXPECT_NE(watcher.integerProperty("Handle"), 0);
}

TEST_F(Callback, NothingArrivesAfterTheObjectIsDestroyed) {
  testing_support::TempDir folder;
  host::Object watcher = StartedWatcher(folder.path());
  EventLog log(watcher);
  folder.write("before");
  ASSERT_TRUE(RunLoopUntil([&] { return log.contains((folder / "before").string()); }));

  // Changes made while the object goes away, still queued in the service.
  folder.write("pending");
  // The run loop has not run since "pending" was written, so its event is still undelivered when
  // the last reference goes.
  watcher = host::Object();
  host::Object witness = StartedWatcher(folder.path());
  EventLog seen(witness);
  folder.write("after");
  ASSERT_TRUE(RunLoopUntil([&] { return seen.contains((folder / "after").string()); }));
  // Both changes are checked: the one made before the object went away and the one made after it.
  EXPECT_FALSE(log.contains((folder / "pending").string()));
  EXPECT_FALSE(log.contains((folder / "after").string()));
}

TEST_F(Callback, ANewFolderFilledAtOnceLosesNoneOfItsFiles) {
  testing_support::TempDir folder;
  host::Object watcher = StartedWatcher(folder.path());
  EventLog log(watcher);
  // Three nested folders with 20 files each, 60 paths in all, created without letting the run loop
  // run in between.
  std::vector<std::string> files;
  for (const char *dir : {"a", "a/b", "a/b/c"})
    for (int i = 0; i < 20; ++i) files.push_back(folder.write(std::string(dir) + "/f" + std::to_string(i)).string());
  // The wait is for every path rather than for a number of events, since the new folders may
  // report events of their own.
  ASSERT_TRUE(RunLoopUntil([&] {
    return std::all_of(files.begin(), files.end(), [&](const std::string &file) { return log.contains(file); });
  }));
  for (const std::string &file : files) EXPECT_EQ(log.flagsAt(file) & kItemCreated, kItemCreated) << file;
}

TEST_F(Callback, WatchRootReportsTheWatchedFolderMoving) {
  testing_support::TempDir folder;
  std::filesystem::create_directory(folder / "root");
  const std::string root = (folder / "root").string();
  // Only the root flag is passed, so this is a folder-level stream and the log may hold ordinary
  // events as well.
  host::Object watcher = StartedWatcher(root, kWatchRoot);
  EventLog log(watcher);
  std::filesystem::rename(root, folder / "moved");
  ASSERT_TRUE(RunLoopUntil([&] { return log.hasEventWith(kRootChanged); }));
  // Events without the root flag are passed over. Those with it must carry the old path of the
  // folder, not the one it was moved to, and an id of 0.
  for (const DeliveredEvent &event : log.events()) {
    if (!(event.flags & kRootChanged)) continue;
    EXPECT_EQ(event.path, root);
    EXPECT_EQ(event.eventID, 0u);
  }
}

TEST_F(Callback, AStreamFromAnEarlierIdReplaysHistoryThenSaysHistoryDone) {
  testing_support::TempDir folder;
  std::uint64_t start = 0;
  {
    // The recorder lives in a block of its own, so it is gone before the second watcher starts and
    // the replay cannot be mistaken for live delivery to it.
    host::Object recorder = StartedWatcher(folder.path());
    // History begins once something watches the folder.
    start = FSEventsTQW().callShared<std::uint64_t>("GetCurrentEventId as UInt64");
    EventLog log(recorder);
    folder.write("earlier");
    // Waiting for the delivery makes sure that the change is part of the history before that
    // history is asked for.
    ASSERT_TRUE(RunLoopUntil([&] { return log.contains((folder / "earlier").string()); }));
  }
  host::Object watcher = StartedWatcher(folder.path(), kFileEvents, start);
  EventLog log(watcher);
  ASSERT_TRUE(RunLoopUntil([&] { return log.hasEventWith(kHistoryDone); }));

  ASSERT_FALSE(log.events().empty());
  // The order counts: the recorded change comes first, and the event that closes the history comes
  // after everything replayed.
  EXPECT_EQ(log.events().back().flags & kHistoryDone, kHistoryDone);
  EXPECT_EQ(log.events().front().path, (folder / "earlier").string());
  EXPECT_EQ(log.events().front().flags & kItemCreated, kItemCreated);
}

// Two event-identifier records whose addresses differ only above bit 31: `full` at an address that
// needs all 64 bits, `cut` at that address cut to its low 32 bits. Empty when no such pair of
// pages can be had.
class RecordsAtAliasedAddresses {
 public:
  RecordsAtAliasedAddresses() {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // MAP_32BIT asks for a page low in the address space, whose address fits in 32 bits and so
    // stays the same when it is cut to them.
    void *low = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    void *anchor = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (low == MAP_FAILED || anchor == MAP_FAILED) return;
    cut_ = static_cast<host::records::EventIdentifierRecord *>(low);
    // The kernel's own choice lies where every build may map; look for a free page beside it.
    const std::uintptr_t region = reinterpret_cast<std::uintptr_t>(anchor) & ~std::uintptr_t{0xFFFFFFFF};
    for (std::uintptr_t step : {1, 2, 3}) {
      // The upper half comes from the anchor and the lower half from the low page. With the anchor
      // at 0x7F1234567000 the region is 0x7F1200000000; for a low page at 0x40001000, step 1 gives
      // 0x7F1140001000, whose low 32 bits are 0x40001000 again.
      void *wanted = reinterpret_cast<void *>(region - (step << 32) + reinterpret_cast<std::uintptr_t>(low));
      void *got =
          mmap(wanted, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      // MAP_FIXED_NOREPLACE fails when the place is taken, but a kernel that does not know the
      // flag treats the address as a hint and may map elsewhere. Only the exact address is of use,
      // so a page anywhere else is given back below.
      if (got == wanted) {
        full_ = static_cast<host::records::EventIdentifierRecord *>(got);
        break;
      }
      if (got != MAP_FAILED) munmap(got, page);
    }
    // The anchor served only to find the region.
    munmap(anchor, page);
  }
  ~RecordsAtAliasedAddresses() {
    // munmap needs the length that was mapped, one page for each record.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (cut_) munmap(cut_, page);
    if (full_) munmap(full_, page);
  }
  // Each object owns its two pages; a copy would unmap them a second time.
  RecordsAtAliasedAddresses(const RecordsAtAliasedAddresses &) = delete;
  RecordsAtAliasedAddresses &operator=(const RecordsAtAliasedAddresses &) = delete;

  bool made() const { return cut_ && full_; }
  host::records::EventIdentifierRecord *full() const { return full_; }
  host::records::EventIdentifierRecord *cut() const { return cut_; }

 private:
  host::records::EventIdentifierRecord *cut_ = nullptr;
  host::records::EventIdentifierRecord *full_ = nullptr;
};

// A control-version-9 host leaves in the event record the address of a record of its own; the
// address needs all 64 bits, and a word cut to 32 bits names another record, of no event.
TEST_F(Callback, AControlVersion9HostsIdentifierIsReadFromTheRecordAtTheEventWordsWholeAddress) {
  if (host::runtime().announcedControlVersion() != 9) GTEST_SKIP() << "only control-version-9 hosts use the record";
  RecordsAtAliasedAddresses records;
  if (!records.made()) GTEST_SKIP() << "no pair of pages 4 GiB apart could be mapped";
  // A reference into the class definition itself: writing through it changes what the plug-in
  // reads, so the word has to be put back before the records are unmapped.
  std::uint64_t &eventWord = FSEventsTQW().definition().events[0].identifier;
  const std::uint64_t hostsWord = eventWord;
  *records.full() = *reinterpret_cast<const host::records::EventIdentifierRecord *>(hostsWord);
  *records.cut() = {records.full()->declaration, ~std::uint64_t{0}};
  // The record at the full address is a copy of the host's own and names the real event. The one
  // at the cut address has the same declaration but an identifier with all bits set, so a
  // shortened read finds a readable record that leads to no handler instead of crashing.
  eventWord = reinterpret_cast<std::uintptr_t>(records.full());

  testing_support::TempDir folder;
  {
    // The watcher and its log end with this block, before the host's word is restored.
    host::Object watcher = StartedWatcher(folder.path());
    EventLog log(watcher);
    folder.write("file");
    // An EXPECT rather than an ASSERT, because leaving the test here would skip the line that
    // restores the event word.
    EXPECT_TRUE(RunLoopUntil([&] { return !log.events().empty(); }))
        << "no handler: the identifier was read through the event word cut to 32 bits";
  }
  eventWord = hostsWord;
}

}  // namespace
}  // namespace fsevents_test
