// A replay after a run that was killed: what that run recorded after its last snapshot was told,
// and only what changed after its last recorded change is news. Each case records real changes in
// a child process that is then killed (SIGKILL, no snapshot at its end), changes the tree while
// nothing records it, and replays from the last id the killed run gave out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "event_ids.h"
#include "store_fixture.h"
#include "wait_for.h"

namespace store_testing {
namespace {

namespace fs = std::filesystem;

void write(const std::string &file, const std::string &text) { std::ofstream(file, std::ios::trunc) << text; }

// Changes made on disk and recorded as the service hands them over.
class Recorder {
 public:
  Recorder(EventStore &store, std::function<std::string(const std::string &)> tree) : store_(store), tree_(tree) {}
  void create(const std::string &relative) {
    write(tree_(relative), "made");
    store_.record(changeOf(tree_(relative), kCreated | kFile));
  }
  void modify(const std::string &relative) {
    write(tree_(relative), "written longer");
    store_.record(changeOf(tree_(relative), kModified | kFile));
  }
  void remove(const std::string &relative) {
    fs::remove(tree_(relative));
    store_.record(changeOf(tree_(relative), kRemoved | kFile));
  }
  // Made and removed at once: one change with both flags.
  void createAndRemove(const std::string &relative) {
    write(tree_(relative), "blink");
    fs::remove(tree_(relative));
    store_.record(changeOf(tree_(relative), kCreated | kRemoved | kFile));
  }
  // Both halves, ids in a row; inotify at times gives one of them without the item's file id.
  enum Ids { kOnBothHalves, kNotOnTheFirst, kNotOnTheSecond };
  void rename(const std::string &from, const std::string &to, Ids ids = kOnBothHalves) {
    fsevents::StoredChange first = changeOf(tree_(from), kRenamed);
    fs::rename(tree_(from), tree_(to));
    fsevents::StoredChange second = changeOf(tree_(to), kRenamed);
    const FSEventStreamEventFlags type = fs::is_directory(tree_(to)) ? kDir : kFile;
    first.flags |= type;
    second.flags |= type;
    if (ids == kNotOnTheFirst) first.inode = 0;
    if (ids == kNotOnTheSecond) second.inode = 0;
    store_.record(first);
    store_.record(second);
  }

 private:
  EventStore &store_;
  std::function<std::string(const std::string &)> tree_;
};

struct KilledRunCase {
  const char *name;
  // What the killed run changed and recorded after its snapshot.
  std::function<void(Recorder &)> recorded;
  // What changed after it was killed, while nothing recorded.
  std::function<void(const std::function<std::string(const std::string &)> &tree)> meanwhile;
  // The replay from the last id the killed run gave out: the changes since its last recorded one.
  std::vector<std::pair<const char *, FSEventStreamEventFlags>> replayed;
};

void nothing(const std::function<std::string(const std::string &)> &) {}

const KilledRunCase kCases[] = {
    {"RenamedThenRemovedIsNoNews",
     [](Recorder &r) {
       r.rename("a", "b");
       r.remove("b");
     },
     nothing,
     {}},
    {"RenamedWithoutTheFirstHalfsIdThenRemovedIsNoNews",
     [](Recorder &r) {
       r.rename("a", "b", Recorder::kNotOnTheFirst);
       r.remove("b");
     },
     nothing,
     {}},
    {"RenamedOverAnotherFileWithoutTheSecondHalfsIdIsNoNews",
     [](Recorder &r) { r.rename("a", "keep", Recorder::kNotOnTheSecond); },
     nothing,
     {}},
    {"MadeAndRemovedInOneChangeIsNoNews", [](Recorder &r) { r.createAndRemove("blink"); }, nothing, {}},
    {"RenamedAwayThenRemovedMeanwhileIsARemovalOfItsNewName",
     [](Recorder &r) { r.rename("a", "b"); },
     [](const auto &tree) { fs::remove(tree("b")); },
     {{"b", kRemoved | kFile}}},
    {"AFileInARenamedFolderRemovedMeanwhileIsRemovedUnderTheFoldersNewName",
     [](Recorder &r) { r.rename("d", "e"); },
     [](const auto &tree) { fs::remove(tree("e/inner")); },
     {{"e/inner", kRemoved | kFile}}},
    {"MadeAndWrittenIsNoNews",
     [](Recorder &r) {
       r.create("n");
       r.modify("n");
       r.modify("keep");
     },
     nothing,
     {}},
    {"MadeThenWrittenMeanwhileIsAModification",
     [](Recorder &r) { r.create("n"); },
     [](const auto &tree) { write(tree("n"), "written meanwhile, longer"); },
     {{"n", kModified | kFile}}},
    {"MadeThenMovedMeanwhileIsARenamePair",
     [](Recorder &r) { r.create("n"); },
     [](const auto &tree) { fs::rename(tree("n"), tree("m")); },
     {{"n", kRenamed | kFile}, {"m", kRenamed | kFile}}},
    {"RemovedThenMadeAgainMeanwhileIsACreation",
     [](Recorder &r) { r.remove("a"); },
     [](const auto &tree) { write(tree("a"), "again"); },
     {{"a", kCreated | kFile}}},
    {"AnUntouchedFileWrittenMeanwhileIsAModification",
     [](Recorder &r) { r.rename("a", "b"); },
     [](const auto &tree) { write(tree("keep"), "written meanwhile, longer"); },
     {{"keep", kModified | kFile}}},
};

class KilledRun : public StoreTest, public ::testing::WithParamInterface<KilledRunCase> {
 protected:
  // What the killed run left its client with: the last id it gave out, and when.
  struct LastGivenOut {
    FSEventStreamEventId id = 0;
    CFAbsoluteTime time = 0;
  };

  // Runs `recorded` in a child that snapshots the tree first, and kills it once all is written.
  LastGivenOut recordAndKill(const std::function<void(Recorder &)> &recorded) {
    int ready[2];
    if (pipe(ready) != 0) ADD_FAILURE() << "no pipe";
    const pid_t child = runChild([&] {
      close(ready[0]);
      auto store = open();
      store->beginRecording(tree(), {});
      snapshotNow(*store, tree());
      Recorder recorder(*store, [this](const std::string &relative) { return tree(relative); });
      recorded(recorder);
      store->flush();
      const LastGivenOut last{fsevents::currentEventId(), CFAbsoluteTimeGetCurrent()};
      if (::write(ready[1], &last, sizeof last) != sizeof last) _exit(2);
      for (;;) pause();
    });
    close(ready[1]);
    LastGivenOut last;
    pollfd waiting{ready[0], POLLIN, 0};
    const bool told = poll(&waiting, 1, 60000) == 1 && read(ready[0], &last, sizeof last) == sizeof last;
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(told) << "the child never finished recording";
    EXPECT_TRUE(WIFSIGNALED(status));
    return last;
  }

  // Until the file system's clock has passed `time`: a change made after then is stamped later.
  void waitPast(CFAbsoluteTime time) {
    const std::string probe = (storeDir_.path() / "clock-probe").string();
    EXPECT_TRUE(testing_support::waitFor([&] {
      write(probe, "t");
      struct stat status {};
      stat(probe.c_str(), &status);
      return status.st_mtim.tv_sec + status.st_mtim.tv_nsec * 1e-9 - kCFAbsoluteTimeIntervalSince1970 > time;
    }));
  }
};

TEST_P(KilledRun, TheReplayTellsWhatChangedAfterItsLastRecordedChange) {
  const KilledRunCase &test = GetParam();
  write(tree("a"), "a");
  write(tree("keep"), "k");
  fs::create_directory(tree("d"));
  write(tree("d/inner"), "i");
  const LastGivenOut last = recordAndKill(test.recorded);
  waitPast(last.time);
  test.meanwhile([this](const std::string &relative) { return tree(relative); });

  // The next run; its client resumes from the last id the killed run gave out.
  auto later = open();
  later->beginRecording(tree(), {});
  Events expected;
  for (const auto &change : test.replayed) expected.emplace_back(tree(change.first), change.second);
  EXPECT_EQ(pathsAndFlags(planOf(*later, {tree()}, last.id)), expected);
}

INSTANTIATE_TEST_SUITE_P(Store, KilledRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KilledRunCase> &info) { return info.param.name; });

}  // namespace
}  // namespace store_testing
