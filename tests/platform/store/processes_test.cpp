// Several processes on one store: two writing at once, and one killed while it writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <set>

#include "event_ids.h"
#include "store_fixture.h"
#include "wait_for.h"

namespace store_testing {
namespace {

// Child processes write to one store through EventStore while the parent looks at the result from
// outside, with plain SQLite connections, and then through a store opened later, whose replay must
// agree with the rows found. The helper here returns the ids in ascending order, and an empty list
// when the file cannot be opened or has no events table yet, which lets a test poll it while a
// child is still starting.
std::vector<FSEventStreamEventId> storedIds(const std::string &file) {
  std::vector<FSEventStreamEventId> ids;
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // Waits up to ten seconds for a lock held by a writer; without it a busy moment would look
    // like an empty or shortened list.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id FROM events ORDER BY id", -1, &query, nullptr) == SQLITE_OK)
      while (sqlite3_step(query) == SQLITE_ROW) ids.push_back(static_cast<FSEventStreamEventId>(sqlite3_column_int64(query, 0)));
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return ids;
}

// Returns "ok" for a sound database, otherwise the first problem SQLite reports. "cannot open"
// also stands when the check itself cannot be run.
std::string integrity(const std::string &file) {
  sqlite3 *db = nullptr;
  std::string result = "cannot open";
  // Opened for writing because SQLite may first have to recover what a killed writer left behind.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt *query = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW)
      result = reinterpret_cast<const char *>(sqlite3_column_text(query, 0));
    // The column text belongs to the statement, so it is copied into `result` before this call
    // releases it.
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return result;
}

class Processes : public StoreTest {};

TEST_F(Processes, TwoWritingAtOnceBothSucceed) {
  constexpr int kEach = 5000;
  std::vector<pid_t> children;
  // Both children are started before either is waited for, so that their writing can overlap. Each
  // opens its own store inside the child.
  for (const char *name : {"one", "two"})
    children.push_back(runChild([&, name] {
      auto store = open();
      store->beginRecording(tree(), {});
      for (int i = 0; i < kEach; ++i) {
        store->record(changeOf(tree(std::string(name) + std::to_string(i)), kFSEventStreamEventFlagItemCreated));
        if (i % 500 == 0) store->heartbeat();
      }
    }));
  for (pid_t child : children) EXPECT_TRUE(childSucceeded(child));
  const std::vector<FSEventStreamEventId> ids = storedIds(storeFile());
  EXPECT_EQ(ids.size(), 2u * kEach);
  EXPECT_EQ(std::set<FSEventStreamEventId>(ids.begin(), ids.end()).size(), ids.size()) << "ids are unique";

  auto later = open();
  size_t replayed = 0;
  // Asking from id 0 reaches back before the recordings began, so rescan events may be among the
  // answers; only the real changes are counted.
  for (const fsevents::ReplayEvent &event : planOf(*later, {tree()}, 0).events)
    if (!(event.flags & kFSEventStreamEventFlagMustScanSubDirs)) ++replayed;
  EXPECT_EQ(replayed, 2u * kEach);
}

TEST_F(Processes, KilledWhileWritingTheStoreOpensAndClaimsOnlyWhatItHas) {
  const pid_t child = runChild([&] {
    auto store = open();
    store->beginRecording(tree(), {});
    // Has no end of its own: only the signal stops it, so the store is never closed in an orderly
    // way.
    for (int i = 0;; ++i) {
      store->record(changeOf(tree("f" + std::to_string(i)), kFSEventStreamEventFlagItemCreated));
      if (i % 100 == 0) store->heartbeat();
    }
  });
  // An expectation, not an assertion: if the rows do not arrive in time, the test still goes on to
  // kill the child instead of leaving it running.
  EXPECT_TRUE(testing_support::waitFor([&] { return !storeFile().empty() && storedIds(storeFile()).size() >= 20000; },
                                       std::chrono::seconds(60)));
  kill(child, SIGKILL);
  int status = 0;
  // Once this returns the child is gone and nothing more is written. The status must show a
  // signal, since a normal exit would mean it was not stopped in the middle of its work.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(integrity(storeFile()), "ok");
  const std::vector<FSEventStreamEventId> ids = storedIds(storeFile());
  // Guards the calls to front() and back() below. With ids 101 to 105, 105 - 101 + 1 gives 5, the
  // number of rows; a hole would make the span larger than the count.
  ASSERT_FALSE(ids.empty());
  // Whole batches or nothing: the child's ids were consecutive, and so is what was kept.
  EXPECT_EQ(ids.back() - ids.front() + 1, ids.size());
  fsevents::RecordingRow row{};
  {
    fsevents::DeviceStore reader(storeFile(), 0);
    const std::vector<fsevents::RecordingRow> rows = reader.recordings();
    ASSERT_EQ(rows.size(), 1u);
    // Copied out so that the reader is closed before the next store opens the same file.
    row = rows.front();
  }
  EXPECT_FALSE(row.ended);
  EXPECT_LE(row.lastId, ids.back()) << "the period claims no change that was lost";

  // What the killed process lost after its last mark is a rescan, not silence, at the time of
  // that mark: after every change it kept.
  auto later = open();
  // Starting one below the first id takes in every kept change, and the one extra event is the
  // rescan. The size is asserted because the last two events are then picked out by position.
  const fsevents::ReplayPlan plan = planOf(*later, {tree()}, ids.front() - 1);
  ASSERT_EQ(plan.events.size(), ids.size() + 1);
  EXPECT_EQ(plan.events.back().flags, kFSEventStreamEventFlagMustScanSubDirs);
  EXPECT_EQ(plan.events.back().path, tree());
  EXPECT_EQ(plan.events.back().id, row.lastId + 1);
  EXPECT_EQ(plan.events[plan.events.size() - 2].id, ids.back());
}

}  // namespace
}  // namespace store_testing
