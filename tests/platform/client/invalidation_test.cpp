// Invalidating a stream whose callback runs on another thread. A client's callback may wait for a
// lock that the invalidating thread holds (a language runtime's global lock, for one), so the
// invalidation must not wait for the callback; the context's info, which the client frees in its
// release, must outlive the callback all the same.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <CoreServices/CoreServices.h>

#include "client_stream.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace {

using testing_support::TempDir;
using testing_support::waitFor;

struct Client {
  // Held by the invalidating thread. The callback gives up on it after the generous bound, so an
  // invalidation that waits for the callback fails the test instead of hanging it.
  std::mutex runtimeLock;
  std::atomic<int> callbacks{0};
  std::atomic<bool> returned{false};
  std::atomic<bool> released{false};
  std::atomic<bool> releasedAfterReturn{false};
  std::atomic<CFRunLoopRef> loop{nullptr};
};

void WaitForTheRuntimeLock(ConstFSEventStreamRef, void *info, size_t, void *, const FSEventStreamEventFlags[],
                           const FSEventStreamEventId[]) {
  Client *client = static_cast<Client *>(info);
  ++client->callbacks;
  if (waitFor([&] { return client->runtimeLock.try_lock(); })) client->runtimeLock.unlock();
  client->returned = true;
}

void ReleaseClient(const void *info) {
  Client *client = static_cast<Client *>(const_cast<void *>(info));
  client->releasedAfterReturn = client->returned.load();
  client->released = true;
}

TEST(Invalidation, ReturnsAtOnceWhileACallbackWaitsForTheCallersLockAndTheContextIsReleasedAfterIt) {
  TempDir dir;
  Client client;
  FSEventStreamContext context{0, &client, nullptr, ReleaseClient, nullptr};
  CFArrayRef paths = client::createPathsArray({dir.path().string()});
  FSEventStreamRef stream = FSEventStreamCreate(nullptr, WaitForTheRuntimeLock, &context, paths,
                                                kFSEventStreamEventIdSinceNow, 0.0, kFSEventStreamCreateFlagUseCFTypes);
  CFRelease(paths);
  std::thread runner([&] {
    FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    client.loop = CFRunLoopGetCurrent();
    // Until the invalidation has taken the stream off this run loop and the callback has returned.
    while (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0e10, false) != kCFRunLoopRunFinished) {
    }
  });
  EXPECT_TRUE(waitFor([&] { return client.loop != nullptr; }));
  EXPECT_TRUE(FSEventStreamStart(stream));

  std::unique_lock<std::mutex> held(client.runtimeLock);
  dir.write("f");
  EXPECT_TRUE(waitFor([&] { return client.callbacks > 0; }));
  FSEventStreamStop(stream);
  FSEventStreamInvalidate(stream);
  EXPECT_FALSE(client.returned) << "Invalidate waited for the callback running on another thread";
  FSEventStreamRelease(stream);
  if (!client.returned) EXPECT_FALSE(client.released) << "the context was released while its callback was running";
  dir.write("after the invalidation");
  held.unlock();
  runner.join();

  EXPECT_TRUE(client.released);
  EXPECT_TRUE(client.releasedAfterReturn) << "the context was released before its callback returned";
  EXPECT_EQ(client.callbacks, 1) << "a callback began after the invalidation";
}

}  // namespace
