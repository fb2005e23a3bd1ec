// Destroying an object whose stream delivers on another thread's run loop, while a handler runs
// there: the destructor must not free what the handler still uses.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "fsevents_fixture.h"
#include "host/values.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace fsevents_test {
namespace {

using Teardown = FSEventsTQWTest;

// Long beside a destructor's own work, which takes microseconds.
constexpr std::chrono::milliseconds kLinger{100};

TEST_F(Teardown, DestroyingWhileAHandlerRunsOnAnotherThreadWaitsForIt) {
  testing_support::TempDir folder;
  host::Object watcher;
  std::atomic<bool> ready{false}, started{false}, inHandler{false}, destroying{false}, handlerReturned{false},
      done{false};

  std::thread worker([&] {
    // The array constructor schedules on this thread's run loop, not the main one.
    host::Object made = FSEventsTQW().construct(kStringsConstructor, StringArray({folder.path().string()}), kSinceNow,
                                                kLatency, kFileEvents);
    made.setEventHandler("Callback", [&](std::int64_t, std::int64_t, host::String, std::int64_t, std::uint64_t) {
      if (inHandler.exchange(true)) return;
      testing_support::waitFor([&] { return destroying.load(); });
      // Lingers once the destruction has begun: a destructor that does not wait for the handler
      // returns meanwhile, and the object is freed under it.
      std::this_thread::sleep_for(kLinger);
      handlerReturned = true;
    });
    started = made.call<bool>("Start as boolean");
    watcher = std::move(made);
    ready = true;
    testing_support::waitFor([&] { return done.load(); },
                             [] { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, true); });
  });

  ASSERT_TRUE(testing_support::waitFor([&] { return ready.load(); }));
  folder.write("file");
  EXPECT_TRUE(testing_support::waitFor([&] { return inHandler.load(); }));
  destroying = true;
  watcher = host::Object();
  EXPECT_TRUE(handlerReturned) << "the destructor returned while the handler on another thread still ran";
  done = true;
  worker.join();
  EXPECT_TRUE(started);
}

}  // namespace
}  // namespace fsevents_test
