// Damage that only SQLite's own check or the schema shows, a store set aside under a running
// writer, stored values that claim too much, names that hold a newline, the cap by size: found,
// told, and history never lost without a flag.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "device_store.h"
#include "event_ids.h"
#include "stderr_capture.h"
#include "store_fixture.h"
#include "store_location.h"
#include "stored_exclusions.h"
#include "tree_snapshot.h"

namespace store_testing {
namespace {

namespace fs = std::filesystem;

class Damage : public StoreTest {
 public:
  using StoreTest::storeFile;
  // A store of `count` events under the tree, closed, with its WAL folded into the file.
  void storeEvents(int count) {
    auto store = open();
    store->beginRecording(tree(), {});
    for (int i = 0; i < count; ++i) store->record(changeOf(tree("f" + std::to_string(i)), kCreated | kFile));
  }
  void sql(const std::string &statements) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  int64_t integer(const std::string &query) {
    sqlite3 *db = nullptr;
    sqlite3_open(storeFile().c_str(), &db);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr);
    const int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
  }
  // What a later process sees replaying the whole store: flagged, and told why.
  void expectFoundAndTold(const std::string &name, const std::string &why) {
    const std::string file = storeFile();
    testing_support::StderrCapture capture;
    auto store = open();
    store->beginRecording(tree(), {});
    const fsevents::ReplayPlan plan = planOf(*store, {tree()}, 1);
    ASSERT_FALSE(plan.events.empty()) << name;
    EXPECT_EQ(plan.events.front().flags, kDropped) << name;
    EXPECT_NE(capture.text().find("is damaged"), std::string::npos) << name << ": " << capture.text();
    EXPECT_NE(capture.text().find(why), std::string::npos) << name << ": " << capture.text();
    EXPECT_TRUE(fs::exists(file + ".damaged")) << name;
  }
};

// One page of the events table pointed at twice: a read by id range finds nothing amiss and
// silently misses events; SQLite's check sees it.
TEST_F(Damage, DamageOnlySqlitesCheckSeesIsFound) {
  storeEvents(5000);
  const int64_t root = integer("SELECT rootpage FROM sqlite_master WHERE name = 'events'");
  const int64_t pageSize = integer("PRAGMA page_size");
  ASSERT_GT(root, 1);
  std::fstream file(storeFile(), std::ios::in | std::ios::out | std::ios::binary);
  // An interior page: its right-most child (bytes 8-11) made the same as its first cell's child.
  char header[12];
  file.seekg((root - 1) * pageSize);
  file.read(header, sizeof header);
  ASSERT_EQ(header[0], 5) << "the events' root is an interior table page";
  const int firstCell = (static_cast<unsigned char>(header[5]) << 8) | static_cast<unsigned char>(header[6]);
  char child[4];
  file.seekg((root - 1) * pageSize + firstCell);
  file.read(child, sizeof child);
  file.seekp((root - 1) * pageSize + 8);
  file.write(child, sizeof child);
  file.close();
  expectFoundAndTold("a page pointed at twice", "SQLite's check");
}

TEST_F(Damage, AStoreOfAnotherSchemaOrNoneIsDamage) {
  struct Case {
    const char *name;
    std::function<void(Damage &)> change;
    const char *why;
  };
  const Case cases[] = {
      {"events dropped", [](Damage &t) { t.sql("DROP TABLE events"); }, "not a store's"},
      {"a column dropped", [](Damage &t) { t.sql("ALTER TABLE events DROP COLUMN inode"); }, "not a store's"},
      {"another version", [](Damage &t) { t.sql("PRAGMA user_version=7"); }, "schema version is 7"},
      {"an empty file",
       [](Damage &t) {
         const std::string file = t.storeFile();
         for (const char *beside : {"-wal", "-shm"}) fs::remove(file + beside);
         std::ofstream(file, std::ios::trunc);
       },
       "empty"},
  };
  for (const Case &c : cases) {
    storeEvents(10);
    c.change(*this);
    expectFoundAndTold(c.name, c.why);
    for (const fs::directory_entry &entry : fs::directory_iterator(storeFolder())) fs::remove(entry.path());
  }
}

// The worker, or another process, set the file aside: this process's writer goes on in the new
// store, not in the file set aside.
TEST_F(Damage, AfterAStoreIsSetAsideTheWriterWritesTheNewOne) {
  auto store = open();
  store->beginRecording(tree(), {});
  store->record(changeOf(tree("before"), kCreated | kFile));
  store->flush();
  const std::string file = storeFile();
  for (const char *beside : {"", "-wal", "-shm"})
    fs::rename(file + beside, file + ".damaged" + beside);
  const fsevents::StoredChange later = changeOf(tree("later"), kCreated | kFile);
  store->record(later);
  store->flush();
  ASSERT_TRUE(fs::exists(file));
  fsevents::DeviceStore reader(file, fsevents::currentEventId());
  const auto events = reader.eventsUnder(tree(), {0, fsevents::currentEventId()}, 10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events.front().id, later.id);
}

// Exclusions come back as they went in, whatever the names hold.
TEST_F(Damage, AnExcludedFolderWhoseNameHoldsANewlineIsStillExcludedOnReplay) {
  const std::string excluded = tree("a\nb");
  fs::create_directory(excluded);
  auto store = open();
  store->beginRecording(tree(), {excluded});
  const FSEventStreamEventId since = fsevents::currentEventId();
  store->record(changeOf(tree("kept"), kCreated | kFile));
  EXPECT_EQ(pathsAndFlags(planOf(*store, {tree()}, since, {excluded})), (Events{{tree("kept"), kCreated | kFile}}))
      << "the period covers the replay: nothing to rescan";
  EXPECT_EQ(fsevents::decodeExclusions(fsevents::encodeExclusions({"/x\ny", "/z"})),
            (std::vector<std::string>{"/x\ny", "/z"}));
  for (const std::string bad : {std::string("/x"), std::string("rel\0", 4), std::string("\0", 1)})
    EXPECT_THROW(fsevents::decodeExclusions(bad), std::runtime_error);
}

// A chunk that repeats a long path many times claims far more than any snapshot writes: refused
// before it is held in memory.
TEST(SnapshotChunk, ALengthThatClaimsTooMuchIsRefused) {
  std::string chunk;
  const std::string path = "/" + std::string((1u << 20) - 1, 'p');
  auto varint = [&](uint64_t value) {
    while (value >= 0x80) {
      chunk += static_cast<char>((value & 0x7f) | 0x80);
      value >>= 7;
    }
    chunk += static_cast<char>(value);
  };
  for (int entry = 0; entry < 64; ++entry) {
    varint(entry == 0 ? 0 : path.size());
    varint(entry == 0 ? path.size() : 0);
    if (entry == 0) chunk += path;
    chunk += '\0';
    for (int field = 0; field < 4; ++field) varint(0);
  }
  std::vector<fsevents::TreeEntry> entries;
  EXPECT_THROW(fsevents::decodeChunk(chunk, entries), std::runtime_error);
  // What a writer makes of a tree of such paths is read back whole.
  std::vector<fsevents::TreeEntry> deep(64, {path, fsevents::ItemType::kFile, 1, 0, 0, 0});
  size_t read = 0;
  fsevents::encodeTree(deep, 1 << 20, [&](const std::string &bytes) {
    std::vector<fsevents::TreeEntry> back;
    fsevents::decodeChunk(bytes, back);
    read += back.size();
  });
  EXPECT_EQ(read, deep.size());
}

TEST_F(Damage, TheStoreKeepsToItsSize) {
  EventStore::Limits limits;
  limits.bytesPerStore = 1 << 20;
  const FSEventStreamEventId since = fsevents::currentEventId();
  {
    auto store = open(limits);
    store->beginRecording(tree(), {});
    for (int i = 0; i < 20000; ++i) {
      store->record(changeOf(tree(std::string(200, 'n') + std::to_string(i)), kCreated | kFile));
      if (i % 2000 == 0) store->flush();
    }
  }
  fsevents::DeviceStore reader(storeFile(), fsevents::currentEventId());
  EXPECT_LE(reader.bytesUsed(), 1u << 20);
  EXPECT_GT(reader.droppedThrough(), since) << "the oldest went";
  auto store = open();
  const fsevents::ReplayPlan plan = planOf(*store, {tree()}, since);
  ASSERT_FALSE(plan.events.empty());
  EXPECT_EQ(plan.events.front().flags, kDropped);
}

TEST(StoreSize, TheEnvironmentSetsIt) {
  struct Case {
    const char *value;
    uint64_t bytes;
  };
  for (const Case &c : {Case{nullptr, 64u << 20}, Case{"200", 200u << 20}, Case{"0", 64u << 20}, Case{"1.5", 64u << 20},
                        Case{"-3", 64u << 20}, Case{"x", 64u << 20}}) {
    if (c.value)
      setenv("FSEVENTS_STORE_MAX_MB", c.value, 1);
    else
      unsetenv("FSEVENTS_STORE_MAX_MB");
    EXPECT_EQ(fsevents::storeBytesFromEnvironment(), c.bytes) << (c.value ? c.value : "unset");
  }
  unsetenv("FSEVENTS_STORE_MAX_MB");
}

}  // namespace
}  // namespace store_testing
