// CFFileDescriptor on the run loops: real pipes, callbacks on the run loop's thread, one per enable.
#include <CoreFoundation/CoreFoundation.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "cf_test_util.h"
#include "wait_for.h"

namespace {

constexpr CFTimeInterval kBound = 10.0;      // for what must happen; returns as soon as it does
constexpr CFTimeInterval kMoment = 0.05;     // for what must not happen

// What the descriptor's callback and context callbacks saw.
struct Calls {
  std::atomic<int> count{0};
  std::atomic<CFOptionFlags> types{0};
  std::atomic<int> retains{0};
  std::atomic<int> releases{0};
  std::thread::id thread;
  CFFileDescriptorRef seen = nullptr;
  std::function<void(CFFileDescriptorRef)> onCall;
};

void record(CFFileDescriptorRef f, CFOptionFlags types, void *info) {
  Calls *calls = static_cast<Calls *>(info);
  calls->thread = std::this_thread::get_id();
  calls->seen = f;
  calls->types |= types;
  ++calls->count;
  if (calls->onCall) calls->onCall(f);
}

// A pipe, and a descriptor for one of its ends whose source is on this thread's run loop.
class FileDescriptorTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(ends_), 0); }

  void TearDown() override {
    if (source_ != nullptr) CFRelease(source_);
    if (descriptor_ != nullptr) {
      CFFileDescriptorInvalidate(descriptor_);
      CFRelease(descriptor_);
    }
    for (int end : ends_)
      if (end >= 0) close(end);
  }

  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }

  CFFileDescriptorRef make(int fd, bool closeOnInvalidate = false) {
    CFFileDescriptorContext context{};
    context.info = &calls_;
    context.retain = [](void *info) -> void * {
      ++static_cast<Calls *>(info)->retains;
      return info;
    };
    context.release = [](void *info) { ++static_cast<Calls *>(info)->releases; };
    descriptor_ = CFFileDescriptorCreate(nullptr, fd, closeOnInvalidate, record, &context);
    source_ = CFFileDescriptorCreateRunLoopSource(nullptr, descriptor_, 0);
    return descriptor_;
  }

  CFFileDescriptorRef watch(int fd, bool closeOnInvalidate = false) {
    make(fd, closeOnInvalidate);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source_, kCFRunLoopDefaultMode);
    return descriptor_;
  }

  void writeByte() { ASSERT_EQ(write(writeEnd(), "x", 1), 1); }

  // The end is closed by the code under test; the fixture must not close it again.
  void forget(int &end) { end = -1; }

  int ends_[2] = {-1, -1};
  Calls calls_;
  CFFileDescriptorRef descriptor_ = nullptr;
  CFRunLoopSourceRef source_ = nullptr;
};

CFRunLoopRunResult runUntilHandled(CFTimeInterval seconds) {
  return CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, true);
}

TEST_F(FileDescriptorTest, AReadableDescriptorCallsBackOnTheRunLoopsThreadOncePerEnable) {
  CFFileDescriptorRef descriptor = watch(readEnd());
  EXPECT_EQ(CFFileDescriptorGetNativeDescriptor(descriptor), readEnd());
  CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
  writeByte();
  ASSERT_EQ(runUntilHandled(kBound), kCFRunLoopRunHandledSource);
  EXPECT_EQ(calls_.count, 1);
  EXPECT_EQ(calls_.types, kCFFileDescriptorReadCallBack);
  EXPECT_EQ(calls_.thread, std::this_thread::get_id());
  EXPECT_EQ(calls_.seen, descriptor);

  // The byte is still unread, yet nothing more comes until the callback is enabled again.
  EXPECT_EQ(runUntilHandled(kMoment), kCFRunLoopRunTimedOut);
  EXPECT_EQ(calls_.count, 1);
  CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
  ASSERT_EQ(runUntilHandled(kBound), kCFRunLoopRunHandledSource);
  EXPECT_EQ(calls_.count, 2);
}

TEST_F(FileDescriptorTest, NothingCallsBackBeforeAnEnableOrAfterADisable) {
  CFFileDescriptorRef descriptor = watch(readEnd());
  writeByte();
  EXPECT_EQ(runUntilHandled(kMoment), kCFRunLoopRunTimedOut);
  CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack | kCFFileDescriptorWriteCallBack);
  CFFileDescriptorDisableCallBacks(descriptor, kCFFileDescriptorReadCallBack | kCFFileDescriptorWriteCallBack);
  EXPECT_EQ(runUntilHandled(kMoment), kCFRunLoopRunTimedOut);
  EXPECT_EQ(calls_.count, 0);
}

TEST_F(FileDescriptorTest, AWritableDescriptorCallsBackWithTheWriteType) {
  CFFileDescriptorRef descriptor = watch(writeEnd());
  CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorWriteCallBack);
  ASSERT_EQ(runUntilHandled(kBound), kCFRunLoopRunHandledSource);
  EXPECT_EQ(calls_.types, kCFFileDescriptorWriteCallBack);
}

TEST_F(FileDescriptorTest, AHangUpCallsBackForReading) {
  CFFileDescriptorRef descriptor = watch(readEnd());
  close(writeEnd());
  forget(ends_[1]);
  CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
  ASSERT_EQ(runUntilHandled(kBound), kCFRunLoopRunHandledSource);
  EXPECT_EQ(calls_.types, kCFFileDescriptorReadCallBack);
  char byte;
  EXPECT_EQ(read(readEnd(), &byte, 1), 0);
}

// The run loop is asleep when the other thread acts: a write to the pipe, or the enable itself,
// must wake it.
TEST_F(FileDescriptorTest, AWriteOrAnEnableFromAnotherThreadWakesTheSleepingRunLoop) {
  for (bool enableFromThere : {false, true}) {
    SCOPED_TRACE(enableFromThere ? "enable from there" : "write from there");
    calls_.count = 0;
    CFFileDescriptorRef descriptor = descriptor_ != nullptr ? descriptor_ : watch(readEnd());
    if (enableFromThere)
      writeByte();
    else
      CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    std::thread other([&] {
      while (!CFRunLoopIsWaiting(loop)) std::this_thread::yield();
      if (enableFromThere)
        CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
      else
        writeByte();
    });
    EXPECT_EQ(runUntilHandled(kBound), kCFRunLoopRunHandledSource);
    other.join();
    EXPECT_EQ(calls_.count, 1);
    EXPECT_EQ(calls_.thread, std::this_thread::get_id());
  }
}

struct InvalidateCase {
  const char *name;
  bool closeOnInvalidate;
};

class Invalidate : public FileDescriptorTest, public testing::WithParamInterface<InvalidateCase> {};

TEST_P(Invalidate, TakesTheSourceOffClosesOnlyIfAskedAndReleasesTheInfoOnce) {
  CFFileDescriptorRef descriptor = watch(readEnd(), GetParam().closeOnInvalidate);
  EXPECT_EQ(calls_.retains, 1);
  CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
  writeByte();
  CFFileDescriptorInvalidate(descriptor);
  CFFileDescriptorInvalidate(descriptor);
  EXPECT_FALSE(CFFileDescriptorIsValid(descriptor));
  EXPECT_FALSE(CFRunLoopSourceIsValid(source_));
  EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetCurrent(), source_, kCFRunLoopDefaultMode));
  EXPECT_EQ(runUntilHandled(kBound), kCFRunLoopRunFinished);
  EXPECT_EQ(calls_.count, 0);
  EXPECT_EQ(calls_.releases, 1);
  EXPECT_EQ(CFFileDescriptorCreateRunLoopSource(nullptr, descriptor, 0), nullptr);
  const bool closed = fcntl(readEnd(), F_GETFD) == -1;
  EXPECT_EQ(closed, GetParam().closeOnInvalidate);
  if (closed) forget(ends_[0]);
}

INSTANTIATE_TEST_SUITE_P(CFFileDescriptor, Invalidate,
                         testing::Values(InvalidateCase{"ClosingTheDescriptor", true},
                                         InvalidateCase{"KeepingTheDescriptor", false}),
                         [](const testing::TestParamInfo<InvalidateCase> &info) { return info.param.name; });

TEST_F(FileDescriptorTest, ACallbackThatInvalidatesItsDescriptorKeepsItsInfoUntilItReturns) {
  int releasesInCallback = -1;
  calls_.onCall = [&](CFFileDescriptorRef f) {
    CFFileDescriptorInvalidate(f);
    releasesInCallback = calls_.releases;
  };
  CFFileDescriptorEnableCallBacks(watch(readEnd()), kCFFileDescriptorReadCallBack);
  writeByte();
  ASSERT_EQ(runUntilHandled(kBound), kCFRunLoopRunHandledSource);
  EXPECT_EQ(releasesInCallback, 0);
  EXPECT_EQ(calls_.releases, 1);
}

// The callback runs on another thread's run loop and cannot return before the invalidation has
// (as when it waits for a lock the invalidating thread holds): invalidation must not wait for it,
// and the info outlives the callback.
TEST_F(FileDescriptorTest, InvalidatingWhileTheCallbackRunsOnAnotherThreadDoesNotWaitForIt) {
  std::atomic<bool> inCallback{false};
  std::atomic<bool> mayReturn{false};
  calls_.onCall = [&](CFFileDescriptorRef) {
    inCallback = true;
    while (!mayReturn) std::this_thread::yield();
  };
  CFFileDescriptorRef descriptor = make(readEnd());
  CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
  std::thread loopThread([&] {
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source_, kCFRunLoopDefaultMode);
    runUntilHandled(kBound);
  });
  writeByte();
  ASSERT_TRUE(testing_support::waitFor([&] { return inCallback.load(); }));
  std::atomic<bool> invalidated{false};
  std::thread invalidator([&] {
    CFFileDescriptorInvalidate(descriptor);
    invalidated = true;
  });
  EXPECT_TRUE(testing_support::waitFor([&] { return invalidated.load(); }));
  EXPECT_EQ(calls_.releases, 0);
  mayReturn = true;
  invalidator.join();
  loopThread.join();
  EXPECT_EQ(calls_.releases, 1);
  EXPECT_NE(calls_.thread, std::this_thread::get_id());
}

TEST_F(FileDescriptorTest, ADescriptorHasOneSourceAtATime) {
  CFFileDescriptorRef descriptor = make(readEnd());
  CFRunLoopSourceRef again = CFFileDescriptorCreateRunLoopSource(nullptr, descriptor, 0);
  EXPECT_EQ(again, source_);
  CFRelease(again);
  // Once every holder has let it go, a new one is made, and it works.
  CFRelease(source_);
  source_ = CFFileDescriptorCreateRunLoopSource(nullptr, descriptor, 0);
  ASSERT_NE(source_, nullptr);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), source_, kCFRunLoopDefaultMode);
  CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
  writeByte();
  EXPECT_EQ(runUntilHandled(kBound), kCFRunLoopRunHandledSource);
}

// The run loop keeps a scheduled source, and the source its descriptor, as long as it is on the
// loop; a source nobody holds lets the descriptor go. (The suite fails any test that leaks.)
TEST_F(FileDescriptorTest, HoldersCanLetGoInAnyOrderWithoutACycle) {
  CFFileDescriptorRef descriptor = watch(readEnd());
  CFRelease(source_);
  source_ = nullptr;
  CFRelease(descriptor);
  descriptor_ = nullptr;
  CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
  writeByte();
  EXPECT_EQ(runUntilHandled(kBound), kCFRunLoopRunHandledSource);
  CFFileDescriptorInvalidate(descriptor);
  EXPECT_EQ(calls_.releases, 1);

  CFFileDescriptorRef unscheduled = make(readEnd());
  CFRelease(source_);
  source_ = nullptr;
  CFRelease(unscheduled);
  descriptor_ = nullptr;
  EXPECT_EQ(calls_.releases, 2);
}

TEST(CFFileDescriptor, ANegativeDescriptorGivesNullAndTheLastReleaseInvalidates) {
  EXPECT_EQ(CFFileDescriptorCreate(nullptr, -1, false, record, nullptr), nullptr);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  auto descriptor = cf_test::own(CFFileDescriptorCreate(nullptr, ends[0], true, nullptr, nullptr));
  EXPECT_EQ(CFGetTypeID(descriptor.get()), CFFileDescriptorGetTypeID());
  EXPECT_TRUE(CFFileDescriptorIsValid(descriptor.get()));
  descriptor.reset();
  EXPECT_EQ(fcntl(ends[0], F_GETFD), -1);  // released while valid: invalidated, so closed
  close(ends[1]);
}

}  // namespace
