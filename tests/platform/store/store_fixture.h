// Helpers for the event store's tests: a store folder of its own, changes of real files as the
// service would hand them over, replay plans waited for with a bound, child processes.
#ifndef FSEVENTS_TESTS_STORE_FIXTURE_H
#define FSEVENTS_TESTS_STORE_FIXTURE_H

#include <CoreServices/FSEvents.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "event_store.h"
#include "temp_dir.h"

namespace store_testing {

using fsevents::EventStore;
using Events = std::vector<std::pair<std::string, FSEventStreamEventFlags>>;

constexpr FSEventStreamEventFlags kFile = kFSEventStreamEventFlagItemIsFile;
constexpr FSEventStreamEventFlags kDir = kFSEventStreamEventFlagItemIsDir;
constexpr FSEventStreamEventFlags kCreated = kFSEventStreamEventFlagItemCreated;
constexpr FSEventStreamEventFlags kRemoved = kFSEventStreamEventFlagItemRemoved;
constexpr FSEventStreamEventFlags kModified = kFSEventStreamEventFlagItemModified;
constexpr FSEventStreamEventFlags kRenamed = kFSEventStreamEventFlagItemRenamed;
constexpr FSEventStreamEventFlags kRescan = kFSEventStreamEventFlagMustScanSubDirs;
constexpr FSEventStreamEventFlags kDropped = kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped;

// A temporary tree and a temporary store folder (its id counter lies inside).
class StoreTest : public ::testing::Test {
 protected:
  ~StoreTest() override;

  std::string storeFolder() const { return storeDir_.path().string(); }
  std::string tree(const std::string &relative = "") const;
  std::unique_ptr<EventStore> open(EventStore::Limits limits = EventStore::Limits()) const;
  // The one store file of the tree's file system.
  std::string storeFile() const;

  testing_support::TempDir storeDir_;
  testing_support::TempDir treeDir_;
};

// A change of a path as the service hands it over, with a fresh id and the item's inode.
fsevents::StoredChange changeOf(const std::string &path, FSEventStreamEventFlags flags);
// The whole replay, its pages one after the other (their number in `pages`).
fsevents::ReplayPlan planOf(EventStore &store, std::vector<std::string> roots, FSEventStreamEventId since,
                            std::vector<std::string> exclusions = {}, size_t *pages = nullptr);
// Snapshots the root and waits (with a bound) until the snapshot is written, as the service does
// before it ends a root's recording.
void snapshotNow(EventStore &store, const std::string &root);
// (path, flags) of each event, for comparing with a table.
Events pathsAndFlags(const fsevents::ReplayPlan &plan);
// Runs `body` in a child process; returns its pid. The child exits 0 when `body` returns.
pid_t runChild(const std::function<void()> &body);
// Waits for the child; true when it exited 0.
bool childSucceeded(pid_t pid);

}  // namespace store_testing

#endif
