// History across runs of fsevents-watch, as a backup or sync program uses it: a run saves the
// last id it printed, and a later run started with --since that id reports what changed in
// between. Real processes one after the other and at once, one killed while it records, and
// stores that are off, damaged or full.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared_ids.h"
#include "store_setting.h"
#include "temp_dir.h"
#include "wait_for.h"
#include "watcher_process.h"

namespace history_tests {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::runWatcher;
using testing_support::StoreSetting;
using testing_support::TempDir;
using testing_support::WatcherProcess;

constexpr const char *kStarted = "watching: ";

// One record of the default format: ID FLAGS PATH.
struct Record {
  unsigned long long id;
  std::vector<std::string> flags;
  std::string path;
  bool has(const std::string &flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
};

std::vector<Record> records(const std::string &out) {
  std::vector<Record> result;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Record record{};
    std::string flags;
    if (!(fields >> record.id >> flags)) continue;
    std::getline(fields >> std::ws, record.path);
    std::istringstream names(flags);
    for (std::string name; std::getline(names, name, ',');) record.flags.push_back(name);
    result.push_back(record);
  }
  return result;
}

std::string listed(const std::vector<Record> &all) {
  std::string text;
  for (const Record &record : all) {
    text += "\n  " + std::to_string(record.id) + " ";
    for (const std::string &flag : record.flags) text += flag + ",";
    text += " " + record.path;
  }
  return text;
}

// The records of a replay up to its HistoryDone, which must come exactly once.
std::vector<Record> history(const std::vector<Record> &all) {
  auto done = std::find_if(all.begin(), all.end(), [](const Record &r) { return r.has("HistoryDone"); });
  EXPECT_NE(done, all.end()) << "no HistoryDone" << listed(all);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Record &r) { return r.has("HistoryDone"); }), 1)
      << listed(all);
  return {all.begin(), done};
}

unsigned long long currentId() {
  const auto run = runWatcher({"--current-id"});
  EXPECT_EQ(run.status, 0) << run.err;
  return std::stoull(run.out);
}

// A run that watches `dir` until it has printed the folder it is made to see, then stops as on
// Ctrl-C; its last id (and what it logged). A folder made is one change: nothing of it comes
// after the record waited for, which the run would not have printed.
unsigned long long runOne(const TempDir &dir, const std::string &lastChange, std::string *logs = nullptr,
                          int stop = SIGINT) {
  WatcherProcess watcher({"--file-events", "--latency", "0", "--describe", dir.path().string()});
  EXPECT_TRUE(watcher.waitForErr(kStarted)) << watcher.err();
  fs::create_directory(dir / lastChange);
  EXPECT_TRUE(watcher.waitForOut(lastChange + "\n")) << watcher.out();
  watcher.signal(stop);
  EXPECT_EQ(watcher.waitForExit(), 0) << watcher.err();
  if (logs) *logs = watcher.err();
  const std::vector<Record> printed = records(watcher.out());
  return printed.empty() ? 0 : printed.back().id;
}

struct Replayed {
  std::vector<Record> all;
  std::string err;
};

// A run from `since` until its HistoryDone; what it printed.
Replayed replayFrom(unsigned long long since, const std::vector<std::string> &roots) {
  std::vector<std::string> arguments = {"--file-events", "--latency", "0", "--since", std::to_string(since)};
  arguments.insert(arguments.end(), roots.begin(), roots.end());
  WatcherProcess watcher(arguments);
  EXPECT_TRUE(watcher.waitForOut(" HistoryDone ")) << watcher.out() << watcher.err();
  watcher.signal(SIGINT);
  EXPECT_EQ(watcher.waitForExit(), 0) << watcher.err();
  return {records(watcher.out()), watcher.err()};
}

const Record *find(const std::vector<Record> &all, const std::string &path, const std::string &flag) {
  for (const Record &record : all)
    if (record.path == path && record.has(flag)) return &record;
  return nullptr;
}

TEST(History, ASecondRunFromTheFirstRunsLastIdReportsWhatChangedBetweenAndNothingOfTheFirst) {
  TempDir dir;
  dir.write("gone");
  dir.write("changed");
  dir.write("kept");
  dir.write("old/inner/f");
  const unsigned long long last = runOne(dir, "during");
  ASSERT_NE(last, 0u);
  // While nothing runs.
  dir.write("made");
  fs::remove(dir / "gone");
  std::ofstream(dir / "changed", std::ios::app) << "longer";
  fs::rename(dir / "old", dir / "renamed");

  const Replayed two = replayFrom(last, {dir.path().string()});
  const std::vector<Record> replayed = history(two.all);
  const struct {
    std::string path;
    const char *flag;
  } expected[] = {{dir / "made", "Created"},
                  {dir / "gone", "Removed"},
                  {dir / "changed", "Modified"},
                  {dir / "old", "Renamed"},
                  {dir / "renamed", "Renamed"}};
  for (const auto &change : expected)
    EXPECT_NE(find(replayed, change.path, change.flag), nullptr) << change.path << " " << change.flag << listed(two.all);
  for (const Record &record : replayed) {
    EXPECT_GT(record.id, last) << listed(two.all);
    EXPECT_FALSE(record.has("MustScanSubDirs")) << "the snapshot of run one covers the time between" << listed(two.all);
    for (const char *unchanged : {"during", "kept", "renamed/inner/f", "renamed/inner"})
      EXPECT_NE(record.path, dir / unchanged) << "reported although it did not change" << listed(two.all);
  }
}

TEST(History, TwoRunsAtOnceOnOverlappingTreesLeaveEachChangeForALaterRunOnce) {
  TempDir dir;
  fs::create_directories(dir / "sub");
  WatcherProcess whole({"--file-events", "--latency", "0", "--describe", dir.path().string()});
  WatcherProcess part({"--file-events", "--latency", "0", "--describe", (dir / "sub").string()});
  ASSERT_TRUE(whole.waitForErr(kStarted)) << whole.err();
  ASSERT_TRUE(part.waitForErr(kStarted)) << part.err();
  const unsigned long long since = currentId();
  dir.write("sub/both");
  dir.write("sub/both-too");
  dir.write("alone");
  fs::rename(dir / "sub/both-too", dir / "sub/both-moved");
  ASSERT_TRUE(whole.waitForOut("/sub/both-moved\n")) << whole.out();
  ASSERT_TRUE(part.waitForOut("/sub/both-moved\n")) << part.out();
  for (WatcherProcess *watcher : {&whole, &part}) {
    watcher->signal(SIGINT);
    EXPECT_EQ(watcher->waitForExit(), 0) << watcher->err();
  }

  const Replayed later = replayFrom(since, {dir.path().string()});
  const std::vector<Record> replayed = history(later.all);
  std::map<std::string, int> times;
  for (const Record &record : replayed) {
    EXPECT_FALSE(record.has("MustScanSubDirs")) << listed(later.all);
    ++times[record.path];
  }
  for (const char *path : {"sub/both", "sub/both-too", "sub/both-moved", "alone"})
    EXPECT_EQ(times[dir / path], 1) << path << listed(later.all);
  EXPECT_NE(find(replayed, dir / "sub/both-too", "Renamed"), nullptr) << listed(later.all);
}

// A local time a little after now, as --last-id-before takes it.
std::string localTimeSoon() {
  const time_t soon = time(nullptr) + 2;
  struct tm local {};
  localtime_r(&soon, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string answer(const std::vector<std::string> &question) {
  const auto run = runWatcher(question);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

TEST(History, ALaterProcessIsAnsweredFromTheStore) {
  TempDir dir;
  const unsigned long long last = runOne(dir, "during");
  EXPECT_GT(std::stoull(answer({"--current-id"})), last) << "ids rise across processes";
  // Another process that took ids far ahead of the clock.
  fsevents::SharedIds shared(std::getenv("FSEVENTS_STORE"));
  const unsigned long long ahead = shared.counter().fetch_add(1000000000000ULL) + 1000000000000ULL;
  EXPECT_GE(std::stoull(answer({"--current-id"})), ahead) << "ids rise across processes, whatever the clock says";
  EXPECT_GE(std::stoull(answer({"--last-id-before", localTimeSoon(), dir.path().string()})), last);
  const std::string uuid = answer({"--uuid", dir.path().string()});
  EXPECT_EQ(answer({"--uuid", dir.path().string()}), uuid) << "the same store, the same UUID";
}

// The store folder of the watchers a test starts, and the store files in it.
std::vector<fs::path> filesIn(const fs::path &folder) {
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

// How many changes the store files in `folder` hold, read as another process would.
int64_t storedChanges(const fs::path &folder) {
  int64_t count = 0;
  for (const fs::path &file : filesIn(folder)) {
    if (file.extension() != ".sqlite") continue;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt *statement = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT count(*) FROM events", -1, &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW)
        count += sqlite3_column_int64(statement, 0);
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
  }
  return count;
}

TEST(History, ARunKilledWhileItRecordsLeavesAStoreThatOpensAndAReplayCompleteUpToItsLastWriteThenFlagged) {
  TempDir store;
  StoreSetting setting(store.path().string());
  TempDir dir;
  WatcherProcess killed({"--file-events", "--latency", "0", "--describe", dir.path().string()});
  ASSERT_TRUE(killed.waitForErr(kStarted)) << killed.err();
  const unsigned long long since = currentId();
  std::atomic<bool> writing{true};
  std::atomic<int> made{0};
  std::thread writer([&] {
    for (int i = 0; writing; ++i) {
      dir.write("f" + std::to_string(i));
      made = i + 1;
    }
  });
  ASSERT_TRUE(killed.waitForOut("/f2000\n")) << killed.err();
  // The store writes what it is given every tenth of a second: killed before its first write,
  // the run would rightly have kept nothing.
  ASSERT_TRUE(testing_support::waitFor([&] { return storedChanges(store.path()) > 0; })) << killed.err();
  killed.signal(SIGKILL);
  killed.waitForExit();
  EXPECT_EQ(killed.endingSignal(), SIGKILL);
  writing = false;
  writer.join();

  const Replayed later = replayFrom(since, {dir.path().string()});
  EXPECT_THAT(later.err, testing::Not(HasSubstr("damaged")));
  EXPECT_THAT(later.err, testing::Not(HasSubstr("cannot be read")));
  for (const fs::path &file : filesIn(store.path()))
    EXPECT_EQ(file.string().find(".damaged"), std::string::npos) << file;
  const std::vector<Record> replayed = history(later.all);
  // The files made before the last write of the killed run, in the order they were made (a
  // file's making and writing may come as two records, when a batch ends between them); then the
  // rescan that stands for the rest.
  int next = 0;
  for (const Record &record : replayed) {
    if (record.has("MustScanSubDirs")) break;
    if (next > 0 && record.path == dir / ("f" + std::to_string(next - 1))) continue;
    ASSERT_EQ(record.path, dir / ("f" + std::to_string(next))) << listed(later.all);
    ++next;
  }
  EXPECT_GT(next, 0) << "nothing of the killed run was kept" << listed(later.all);
  ASSERT_FALSE(replayed.empty());
  EXPECT_TRUE(replayed.back().has("MustScanSubDirs")) << listed(later.all);
  EXPECT_EQ(replayed.back().path, dir.path()) << listed(later.all);
}

// A closed terminal (SIGHUP) ends a run as Ctrl-C and SIGTERM do: its snapshot is taken, so a
// later run knows what changed while none ran instead of having to rescan.
class StopSignal : public testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsARunWithItsHistoryKept) {
  TempDir store;
  StoreSetting setting(store.path().string());
  TempDir dir;
  const unsigned long long last = runOne(dir, "during", nullptr, GetParam());
  dir.write("between");
  const Replayed later = replayFrom(last, {dir.path().string()});
  const std::vector<Record> replayed = history(later.all);
  EXPECT_TRUE(find(replayed, dir / "between", "Created")) << listed(later.all);
  EXPECT_FALSE(find(replayed, dir.path(), "MustScanSubDirs")) << listed(later.all);
}

INSTANTIATE_TEST_SUITE_P(History, StopSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int> &info) { return std::string(sigabbrev_np(info.param)); });

std::vector<fs::path> storeFiles(const fs::path &store) {
  std::vector<fs::path> files;
  for (const fs::directory_entry &entry : fs::directory_iterator(store))
    if (entry.path().filename().string().find(".sqlite") != std::string::npos) files.push_back(entry.path());
  return files;
}

// --no-store keeps a run out of the store; --store-info shows the store and its size; --store-empty
// empties it, but never under a watcher that is recording into it.
TEST(History, TheStoreIsShownSkippedAndEmptiedFromTheCommandLine) {
  TempDir store;
  StoreSetting setting(store.path().string());
  TempDir dir;
  const auto skipped = runWatcher({"--no-store", "--describe", "--timeout", "0.2", dir.path().string()});
  EXPECT_THAT(skipped.err, HasSubstr("store: off (FSEVENTS_STORE=off)"));
  EXPECT_TRUE(storeFiles(store.path()).empty()) << "a run with --no-store wrote to the store";

  runOne(dir, "recorded");
  ASSERT_FALSE(storeFiles(store.path()).empty());
  const auto info = runWatcher({"--store-info"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("store: " + store.path().string() + "\n"));
  EXPECT_THAT(info.out, testing::ContainsRegex(" [1-9][0-9]* " + storeFiles(store.path())[0].filename().string()));

  WatcherProcess recording({"--latency", "0", "--describe", dir.path().string()});
  ASSERT_TRUE(recording.waitForErr(kStarted)) << recording.err();
  dir.write("while-recording");
  ASSERT_TRUE(recording.waitForOut("while-recording\n")) << recording.out();
  // The store's database is open once its write-ahead log is there (the last run's went with it).
  const fs::path database = storeFiles(store.path())[0];
  ASSERT_TRUE(testing_support::waitFor([&] { return fs::exists(database.string() + "-wal"); }));
  const auto refused = runWatcher({"--store-empty"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("is in use by a running watcher"));
  recording.signal(SIGINT);
  EXPECT_EQ(recording.waitForExit(), 0);

  const auto emptied = runWatcher({"--store-empty"});
  EXPECT_EQ(emptied.status, 0) << emptied.err;
  EXPECT_TRUE(storeFiles(store.path()).empty());
  EXPECT_THAT(runWatcher({"--store-info"}).out, HasSubstr(" bytes in "));
}

struct BrokenStoreCase {
  const char *name;
  // The value of FSEVENTS_STORE instead of a folder of the test's own.
  const char *setting;
  // Makes the folder unfit before the first run, or damages the store after it.
  std::function<void(const fs::path &store)> before, after;
  // Words one of the runs logs.
  const char *logged;
};

void PrintTo(const BrokenStoreCase &c, std::ostream *out) { *out << c.name; }

class BrokenStore : public testing::TestWithParam<BrokenStoreCase> {};

// What changed while nothing ran is reported, or the root is to be rescanned: never silence.
TEST_P(BrokenStore, GivesAFlaggedReplayAndSaysWhy) {
  TempDir store;
  // Whatever is mounted on the folder goes before the folder does.
  std::unique_ptr<const fs::path, void (*)(const fs::path *)> unmounted(
      &store.path(), [](const fs::path *folder) { umount2(folder->c_str(), MNT_DETACH); });
  StoreSetting setting(GetParam().setting ? GetParam().setting : store.path().string());
  if (GetParam().before) GetParam().before(store.path());
  TempDir dir;
  std::string logs;
  const unsigned long long last = runOne(dir, "during", &logs);
  dir.write("after");
  if (GetParam().after) GetParam().after(store.path());
  const Replayed two = replayFrom(last, {dir.path().string()});
  const std::vector<Record> replayed = history(two.all);
  EXPECT_TRUE(find(replayed, dir / "after", "Created") || find(replayed, dir.path(), "MustScanSubDirs"))
      << "a silent gap" << listed(two.all);
  EXPECT_THAT(logs + two.err, HasSubstr(GetParam().logged));
}

void damage(const fs::path &store) {
  for (const fs::path &file : filesIn(store)) {
    if (file.extension() != ".sqlite") {
      fs::remove(file);
      continue;
    }
    std::ofstream(file, std::ios::trunc) << std::string(8192, 'G');
  }
}

// A store folder with room for little more than its first writes.
void small(const fs::path &store) {
  if (mount("tmpfs", store.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) GTEST_SKIP() << "cannot mount a small tmpfs";
  std::ofstream(store / "filler") << std::string(56 * 1024, 'f');
}

// A store folder that cannot be written, as a read-only file system makes it even for root.
void readOnly(const fs::path &store) {
  if (mount("tmpfs", store.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs";
}

// Whoever runs the watcher is told that this run's history is not kept: by the service, and where
// the tool names the store.
TEST(History, AStoreThatCannotBeWrittenIsToldToTheUser) {
  TempDir store;
  std::unique_ptr<const fs::path, void (*)(const fs::path *)> unmounted(
      &store.path(), [](const fs::path *folder) { umount2(folder->c_str(), MNT_DETACH); });
  StoreSetting setting(store.path().string());
  readOnly(store.path());
  TempDir dir;
  std::string logs;
  runOne(dir, "unkept", &logs);
  EXPECT_THAT(logs, HasSubstr("store: " + store.path().string() + " (cannot be written: Read-only file system; "
                              "history is not kept)\n"));
  EXPECT_THAT(logs, HasSubstr("cannot be written"));
  EXPECT_THAT(runWatcher({"--store-info"}).out, HasSubstr("history is not kept"));
}

INSTANTIATE_TEST_SUITE_P(History, BrokenStore,
                         testing::Values(BrokenStoreCase{"Off", "off", nullptr, nullptr, "no event store"},
                                         BrokenStoreCase{"ReadOnly", nullptr, readOnly, nullptr, "cannot be written"},
                                         BrokenStoreCase{"Damaged", nullptr, nullptr, damage, "is damaged"},
                                         BrokenStoreCase{"Full", nullptr, small, nullptr, "cannot be written"}),
                         [](const testing::TestParamInfo<BrokenStoreCase> &info) { return info.param.name; });

}  // namespace
}  // namespace history_tests
