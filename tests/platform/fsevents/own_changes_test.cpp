// IgnoreSelf and MarkSelf: the stream's process makes files (on two of its threads) while a child
// process makes another. fanotify names the process of each change, so both flags are honoured
// there; inotify does not, so they have no effect.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <thread>

#include "backend_under_test.h"
#include "journal.h"
#include "stream_recorder.h"
#include "temp_dir.h"

extern char **environ;

namespace fsevents_tests {
namespace {

using testing_support::TempDir;

constexpr FSEventStreamEventFlags kOwn = kFSEventStreamEventFlagOwnEvent;
constexpr FSEventStreamEventFlags kCreated = kFSEventStreamEventFlagItemCreated;

void makeFile(const std::string &path) {
  std::FILE *file = std::fopen(path.c_str(), "w");
  if (file != nullptr) std::fclose(file);
}

// `touch PATH` in a process of its own; whether it made the file.
bool makeFileInChild(const std::string &path) {
  const char *argv[] = {"touch", path.c_str(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "touch", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) return false;
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct OwnCase {
  const char *name;
  FSEventStreamCreateFlags flags;
};

void PrintTo(const OwnCase &c, std::ostream *out) { *out << c.name; }

class OwnChanges : public testing::TestWithParam<OwnCase> {};

TEST_P(OwnChanges, AreLeftOutOrMarkedOverFanotifyAndReportedPlainOverInotify) {
  const FSEventStreamCreateFlags flags = GetParam().flags;
  TempDir dir;
  StreamRecorder recorder({dir.path()}, {kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents | flags});
  ASSERT_TRUE(recorder.start());
  const std::string own = dir / "own", ownThread = dir / "own-thread", child = dir / "child";
  makeFile(own);
  std::thread([&] { makeFile(ownThread); }).join();
  ASSERT_TRUE(makeFileInChild(child));
  // The child's file came last: once it is here, the others have been handled.
  ASSERT_TRUE(recorder.waitForEvent(child, kCreated));
  FSEventStreamFlushSync(recorder.stream());
  EXPECT_FALSE(recorder.has(child, kOwn));
  const bool honoured = testing_support::overFanotify();
  for (const std::string &path : {own, ownThread}) {
    if (honoured && (flags & kFSEventStreamCreateFlagIgnoreSelf)) {
      EXPECT_FALSE(recorder.has(path)) << path;
      continue;
    }
    EXPECT_TRUE(recorder.arrived(path, kCreated)) << path;
    const bool marked = honoured && (flags & kFSEventStreamCreateFlagMarkSelf);
    EXPECT_EQ(recorder.has(path, kOwn), marked) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Delivery, OwnChanges,
                         testing::Values(OwnCase{"Plain", 0}, OwnCase{"IgnoreSelf", kFSEventStreamCreateFlagIgnoreSelf},
                                         OwnCase{"MarkSelf", kFSEventStreamCreateFlagMarkSelf},
                                         OwnCase{"Both", kFSEventStreamCreateFlagIgnoreSelf |
                                                             kFSEventStreamCreateFlagMarkSelf}),
                         [](const testing::TestParamInfo<OwnCase> &info) { return info.param.name; });

// Two streams of one process on one folder, each with its own back end: each is told of a change
// once, by its own back end, with its own flags.
TEST(Delivery, StreamsOfOneProcessOnBothBackEndsEachSeeAChangeOnce) {
  TempDir dir;
  setenv("FSEVENTS_BACKEND", "inotify", 1);
  StreamRecorder overInotify({dir.path()}, {kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents |
                                            kFSEventStreamCreateFlagMarkSelf});
  ASSERT_TRUE(overInotify.start());
  setenv("FSEVENTS_BACKEND", "fanotify", 1);
  StreamRecorder overFanotify({dir.path()}, {kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents |
                                             kFSEventStreamCreateFlagMarkSelf});
  const bool fanotify = overFanotify.start();
  unsetenv("FSEVENTS_BACKEND");
  if (!fanotify) GTEST_SKIP() << "fanotify cannot be used here";
  const FSEventStreamEventId before = FSEventsGetCurrentEventId();
  makeFile(dir / "f");
  ASSERT_TRUE(overInotify.waitForEvent(dir / "f", kCreated));
  ASSERT_TRUE(overFanotify.waitForEvent(dir / "f", kCreated));
  FSEventStreamFlushSync(overInotify.stream());
  FSEventStreamFlushSync(overFanotify.stream());
  EXPECT_EQ(overInotify.events().size(), 1u);
  EXPECT_EQ(overFanotify.events().size(), 1u);
  EXPECT_FALSE(overInotify.has(dir / "f", kOwn));
  EXPECT_TRUE(overFanotify.has(dir / "f", kOwn));
  // The history holds it once.
  const std::string file = dir / "f";
  EXPECT_EQ(fsevents::Journal::instance().since(before, [&](const std::string &path) { return path == file; }).size(), 1u);
}

}  // namespace
}  // namespace fsevents_tests
