// Threads against each other, for ThreadSanitizer above all: watchers delivering on several run
// loops at once over one shared events service, each destroyed on its own thread while the others
// go on, and one stream started, stopped and destroyed while another thread keeps changing files.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fsevents_fixture.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace fsevents_test {
namespace {

using Races = FSEventsTQWTest;

constexpr int kThreads = 6;

TEST_F(Races, WatchersOnSeveralRunLoopsDeliverAtOnceAndGoOneByOne) {
  testing_support::TempDir dir;
  std::atomic<int> ready{0}, finished{0};
  std::atomic<bool> writesDone{false};
  std::vector<std::thread> threads;
  std::vector<int> delivered(kThreads, 0);
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      // The array constructor schedules on the constructing thread's run loop.
      host::Object watcher = FSEventsTQW().construct(kStringsConstructor, StringArray({dir.path().string()}),
                                                     kSinceNow, 0.0, kFileEvents);
      watcher.setEventHandler("Callback", [&, k](std::int64_t, std::int64_t, host::String, std::int64_t,
                                                 std::uint64_t) { ++delivered[k]; });
      EXPECT_TRUE(watcher.call<bool>("Start as boolean"));
      ++ready;
      testing_support::waitFor([&] { return writesDone.load() && delivered[k] > 0; },
                               [] { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true); });
      // Gone while the others may still be delivering.
      watcher = host::Object();
      ++finished;
    });
  }
  ASSERT_TRUE(testing_support::waitFor([&] { return ready.load() == kThreads; }));
  for (int i = 0; i < 50; ++i) dir.write("file" + std::to_string(i % 5), std::to_string(i));
  writesDone = true;
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(finished.load(), kThreads);
  for (int k = 0; k < kThreads; ++k) EXPECT_GT(delivered[k], 0) << "watcher " << k;
}

TEST_F(Races, AWatcherStartedStoppedAndDestroyedWhileAnotherThreadChangesFiles) {
  testing_support::TempDir dir;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) dir.write("busy" + std::to_string(i % 20), std::to_string(i));
  });
  for (int round = 0; round < 10; ++round) {
    host::Object watcher = StartedWatcher(dir.path());
    int seen = 0;
    watcher.setEventHandler("Callback", [&](std::int64_t, std::int64_t, host::String, std::int64_t,
                                            std::uint64_t) { ++seen; });
    RunLoopUntil([&] { return seen > 0; });
    watcher.call("Stop");
    EXPECT_GT(seen, 0);
  }
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace fsevents_test
