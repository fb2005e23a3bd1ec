// Run loops of the CoreFoundation stand-in: modes, return codes, stops, wake-ups, sources.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A version-0 source that counts its performs, schedules and cancels.
struct Counted {
  // Atomic because a callback may run on another thread than the test that reads the count, as
  // when a second thread adds the source.
  std::atomic<int> performs{0};
  std::atomic<int> schedules{0};
  std::atomic<int> cancels{0};
  // Optional extra work inside a perform, run after the perform has been counted.
  std::function<void()> onPerform;
  CFRunLoopSourceRef source;

  Counted() {
    // Zeroed, so the callbacks not set below stay null. With no retain callback the source does
    // not keep `info` alive, so this object has to outlive the source's last callback.
    CFRunLoopSourceContext context{};
    context.info = this;
    context.perform = [](void *info) {
      Counted *self = static_cast<Counted *>(info);
      ++self->performs;
      if (self->onPerform) self->onPerform();
    };
    context.schedule = [](void *info, CFRunLoopRef, CFStringRef) { ++static_cast<Counted *>(info)->schedules; };
    context.cancel = [](void *info, CFRunLoopRef, CFStringRef) { ++static_cast<Counted *>(info)->cancels; };
    source = CFRunLoopSourceCreate(nullptr, 0, &context);
  }
  ~Counted() {
    // Invalidated before the release, because a run loop holds its own reference: a release alone
    // would leave the source scheduled with a dangling `info`, and in the way of later tests on
    // this thread. The cancels this causes still find the counters alive.
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
  }
};

// Not added to the common modes anywhere here, so a source in the common modes does not reach it.
const CFStringRef kCustomMode = CFSTR("CustomTestMode");

TEST(RunLoop, AModeWithNothingScheduledFinishesAtOnce) {
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, false), kCFRunLoopRunFinished);
  EXPECT_EQ(CFRunLoopRunInMode(kCustomMode, 10.0, false), kCFRunLoopRunFinished);
}

TEST(RunLoop, RunningTheCommonModesThemselvesFinishes) {
  Counted counted;
  CFRunLoopAddSource(CFRunLoopGetCurrent(), counted.source, kCFRunLoopCommonModes);
  // The common modes stand for a set of modes and cannot be run themselves, so the source just
  // added does not keep the run going.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopCommonModes, 10.0, false), kCFRunLoopRunFinished);
}

TEST(RunLoop, AnUnsignalledSourceTimesOut) {
  Counted counted;
  CFRunLoopAddSource(CFRunLoopGetCurrent(), counted.source, kCFRunLoopDefaultMode);
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false), kCFRunLoopRunTimedOut);
  EXPECT_EQ(counted.performs, 0);
}

// `performs` tells whether a source added in `scheduledIn` and signalled is performed by a run in
// `runIn`.
struct ModeCase {
  const char *name;
  CFStringRef scheduledIn;
  CFStringRef runIn;
  bool performs;
};

class SourceModes : public testing::TestWithParam<ModeCase> {};

TEST_P(SourceModes, ASignalledSourcePerformsOnlyInAMatchingMode) {
  Counted counted;
  CFRunLoopAddSource(CFRunLoopGetCurrent(), counted.source, GetParam().scheduledIn);
  // Something else keeps the run's mode from being empty.
  Counted other;
  CFRunLoopAddSource(CFRunLoopGetCurrent(), other.source, GetParam().runIn);
  CFRunLoopSourceSignal(counted.source);
  // A zero timeout makes a single pass, and `true` returns as soon as a source was handled. In
  // CommonInCustom that pass finds only `other`, which is not signalled, so the result is a
  // timeout with no perform.
  CFRunLoopRunResult result = CFRunLoopRunInMode(GetParam().runIn, 0.0, true);
  EXPECT_EQ(result, GetParam().performs ? kCFRunLoopRunHandledSource : kCFRunLoopRunTimedOut);
  EXPECT_EQ(counted.performs, GetParam().performs ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    RunLoop, SourceModes,
    testing::Values(ModeCase{"DefaultInDefault", kCFRunLoopDefaultMode, kCFRunLoopDefaultMode, true},
                    ModeCase{"CommonInDefault", kCFRunLoopCommonModes, kCFRunLoopDefaultMode, true},
                    ModeCase{"CommonInCustom", kCFRunLoopCommonModes, kCustomMode, false},
                    ModeCase{"CustomInCustom", kCustomMode, kCustomMode, true},
                    ModeCase{"CustomInDefault", kCustomMode, kCFRunLoopDefaultMode, false}),
    [](const testing::TestParamInfo<ModeCase> &info) { return info.param.name; });

TEST(RunLoop, ASignalPerformsOnceAndTheScheduleAndCancelCallbacksRun) {
  Counted counted;
  CFRunLoopAddSource(CFRunLoopGetCurrent(), counted.source, kCFRunLoopDefaultMode);
  EXPECT_TRUE(CFRunLoopContainsSource(CFRunLoopGetCurrent(), counted.source, kCFRunLoopDefaultMode));
  CFRunLoopSourceSignal(counted.source);
  // With `false` the run goes on after the perform, so it ends by its timeout although a source
  // was handled.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false), kCFRunLoopRunTimedOut);
  EXPECT_EQ(counted.performs, 1);
  CFRunLoopRemoveSource(CFRunLoopGetCurrent(), counted.source, kCFRunLoopDefaultMode);
  EXPECT_EQ(counted.schedules, 1);
  EXPECT_EQ(counted.cancels, 1);
  // The removal emptied the mode again, so the run does not wait its ten seconds.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, false), kCFRunLoopRunFinished);
}

TEST(RunLoop, AnInvalidatedSourceLeavesEveryRunLoopAndNeverPerforms) {
  Counted counted;
  CFRunLoopAddSource(CFRunLoopGetCurrent(), counted.source, kCFRunLoopDefaultMode);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), counted.source, kCustomMode);
  CFRunLoopSourceSignal(counted.source);
  CFRunLoopSourceInvalidate(counted.source);
  EXPECT_FALSE(CFRunLoopSourceIsValid(counted.source));
  // One cancel for each of the two modes the source was in.
  EXPECT_EQ(counted.cancels, 2);
  // The signal was still pending when the source was invalidated, and it is dropped with it.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, false), kCFRunLoopRunFinished);
  EXPECT_EQ(counted.performs, 0);
}

TEST(RunLoop, StopFromAnotherThreadEndsTheRun) {
  Counted counted;
  // Taken here because CFRunLoopGetCurrent inside the other thread would give that thread's own
  // loop.
  CFRunLoopRef loop = CFRunLoopGetCurrent();
  CFRunLoopAddSource(loop, counted.source, kCFRunLoopDefaultMode);
  // Spins until the loop sleeps, so that the stop has to end a wait and not just be found at the
  // start of a run.
  std::thread stopper([&] {
    while (!CFRunLoopIsWaiting(loop)) std::this_thread::yield();
    CFRunLoopStop(loop);
  });
  // The timeout is some three hundred years, so only the stop can end this run.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0e10, false), kCFRunLoopRunStopped);
  stopper.join();
}

TEST(RunLoop, AStopSentBeforeTheRunEndsItAtOnce) {
  Counted counted;
  CFRunLoopAddSource(CFRunLoopGetCurrent(), counted.source, kCFRunLoopDefaultMode);
  // The loop is not running yet: the stop has to be remembered for the next run.
  CFRunLoopStop(CFRunLoopGetCurrent());
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0e10, false), kCFRunLoopRunStopped);
}

TEST(RunLoop, CFRunLoopRunReturnsWhenAPerformStopsIt) {
  Counted counted;
  // CFRunLoopRun takes no timeout and the source stays scheduled, so this stop is the way out.
  counted.onPerform = [] { CFRunLoopStop(CFRunLoopGetCurrent()); };
  CFRunLoopAddSource(CFRunLoopGetCurrent(), counted.source, kCFRunLoopDefaultMode);
  CFRunLoopSourceSignal(counted.source);
  CFRunLoopRun();
  EXPECT_EQ(counted.performs, 1);
}

TEST(RunLoop, ASignalAndWakeUpFromAnotherThreadIsHandledPromptly) {
  Counted counted;
  CFRunLoopRef loop = CFRunLoopGetCurrent();
  CFRunLoopAddSource(loop, counted.source, kCFRunLoopDefaultMode);
  std::thread signaller([&] {
    while (!CFRunLoopIsWaiting(loop)) std::this_thread::yield();
    // A signal only marks the source and does not wake a sleeping loop. It comes before the
    // wake-up, or the loop could wake, find nothing and sleep again.
    CFRunLoopSourceSignal(counted.source);
    CFRunLoopWakeUp(loop);
  });
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0e10, true), kCFRunLoopRunHandledSource);
  signaller.join();
  EXPECT_EQ(counted.performs, 1);
}

TEST(RunLoop, EachThreadHasItsOwnAndTheMainOneIsTheSameEverywhere) {
  CFRunLoopRef mine = CFRunLoopGetCurrent();
  CFRunLoopRef theirs = nullptr;
  CFRunLoopRef theirMain = nullptr;
  std::thread other([&] {
    theirs = CFRunLoopGetCurrent();
    theirMain = CFRunLoopGetMain();
  });
  // The join also makes the two pointers written by the other thread visible here.
  other.join();
  // `theirs` is only compared as an address, since its thread has ended.
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(theirMain, CFRunLoopGetMain());
  EXPECT_EQ(CFRunLoopGetMain(), mine);  // the tests run on the process's first thread
}

TEST(RunLoop, AThreadThatEndsGivesUpItsSources) {
  Counted counted;
  std::thread other([&] { CFRunLoopAddSource(CFRunLoopGetCurrent(), counted.source, kCFRunLoopDefaultMode); });
  other.join();
  EXPECT_EQ(counted.cancels, 1);
  // Only the reference of `counted` is left: the ended thread's loop has given up its own.
  EXPECT_EQ(CFGetRetainCount(counted.source), 1);
}

}  // namespace
