// The reference ledger: a reference left behind and a release too many are named, at once and at
// the end, instead of crashing or passing unseen.
#include <gmock/gmock.h>

#include "host_test.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

using LedgerTest = HostRuntimeTest;

TEST_F(LedgerTest, NamesAReferenceLeftBehind) {
  // release() takes the reference out of the wrapper, so no destructor gives it back and the
  // ledger sees a leak.
  host::StringHandle leaked = buildString("leaked").release();
  host::Object folderItem = host::newFolderItem("/tmp");
  EXPECT_EQ(host::ledger().liveCount(), 2u);
  // Dropping the folder item leaves the string as the only live entry, which is why the whole text
  // of problems() can be compared.
  folderItem = host::Object();
  EXPECT_EQ(host::ledger().problems(), "still alive: string \"leaked\" (encoding 0x8000100) with 1 reference\n");
  // Gives the leaked reference back, since the fixture demands that none is alive at the end.
  service<c::LockString>("REALUnlockString")(leaked);
}

TEST_F(LedgerTest, CatchesAReleaseTooManyAndHandlesItNeverIssued) {
  std::vector<std::string> seen;
  // Collects the faults this test provokes on purpose, so that their number, order and wording can
  // be checked.
  host::ledger().setFaultObserver([&](const std::string &fault) { seen.push_back(fault); });
  auto unlockString = service<c::LockString>("REALUnlockString");
  auto unlockObject = service<c::LockObject>("REALUnlockObject");

  host::StringHandle string = buildString("twice").release();
  unlockString(string);
  // The first unlock ended the only reference; this one is the fault expected in seen[0].
  unlockString(string);
  host::ObjectHandle block = host::newMemoryBlock(4).release();
  unlockObject(block);
  // Using a released block yields size 0 and a fault that names the block, not a crash.
  EXPECT_EQ(service<c::MemoryBlockGetSize>("memoryBlockGetSize")(block), 0);
  // The address of a local variable serves as a handle the host cannot have issued.
  int local = 0;
  unlockObject(reinterpret_cast<host::ObjectHandle>(&local));

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_THAT(seen[0], HasSubstr("REALUnlockString: release of already released string \"twice\""));
  EXPECT_THAT(seen[1], HasSubstr("memoryBlockGetSize: already released MemoryBlock of 4 bytes"));
  EXPECT_THAT(seen[2], HasSubstr("REALUnlockObject: release of never issued handle"));
  // The ledger keeps the same texts in the same order as the observer received them.
  EXPECT_EQ(host::ledger().faults(), seen);
  EXPECT_EQ(host::ledger().liveCount(), 0u);
  EXPECT_THAT(host::ledger().problems(), HasSubstr("fault: REALUnlockString"));
  host::ledger().clearFaults();
}

// A program that lets released handles go at once (the watcher tool) still has its leaks and
// foreign handles named; a late release is no longer told apart from a foreign handle.
TEST_F(LedgerTest, LettingReleasedHandlesGoStillNamesLeaksAndForeignHandles) {
  host::ledger().holdBackReleasedHandles(false);
  std::vector<std::string> seen;
  host::ledger().setFaultObserver([&](const std::string &fault) { seen.push_back(fault); });
  auto unlockString = service<c::LockString>("REALUnlockString");
  host::StringHandle gone = buildString("gone").release();
  unlockString(gone);
  // With nothing held back, the ledger has forgotten this handle, so the second release reads as
  // "never issued" and no longer names the string.
  unlockString(gone);
  host::StringHandle leaked = buildString("leaked").release();
  // A substring match, because problems() lists the fault from the second release as well as the
  // leak.
  EXPECT_THAT(host::ledger().problems(), HasSubstr("still alive: string \"leaked\" (encoding 0x8000100) with 1 reference\n"));
  // A proper release that adds no fault: the two in `seen` come from `gone` and `local`.
  unlockString(leaked);
  int local = 0;
  unlockString(reinterpret_cast<host::StringHandle>(&local));
  // The ledger is shared by the tests of a process, so the setting is put back.
  host::ledger().holdBackReleasedHandles(true);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_THAT(seen[0], HasSubstr("REALUnlockString: release of never issued handle"));
  EXPECT_THAT(seen[1], HasSubstr("REALUnlockString: release of never issued handle"));
  EXPECT_EQ(host::ledger().liveCount(), 0u);
  host::ledger().clearFaults();
}

TEST_F(LedgerTest, CountsTheReferencesOfEveryHolder) {
  host::Object array = host::newStringArray({host::String::fromUtf8("kept")});
  host::String element = host::arrayStrings(array).front();
  service<c::LockString>("REALLockString")(element.handle());
  // Three holders: the array, `element` and the explicit lock. Unlocking and dropping the array
  // take away one each, leaving the 1 that `element` holds.
  EXPECT_THAT(host::ledger().live(), testing::Contains(HasSubstr("string \"kept\" (encoding 0x8000100) with 3 references")));
  service<c::LockString>("REALUnlockString")(element.handle());
  array = host::Object();
  // ElementsAre also proves that the array itself is gone, as the string must be the sole live
  // entry.
  EXPECT_THAT(host::ledger().live(), ElementsAre(HasSubstr("with 1 reference")));
}

}  // namespace
