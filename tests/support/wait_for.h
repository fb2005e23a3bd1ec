// Waiting on a condition with a generous bound, never on a fixed sleep.
#ifndef FSEVENTS_TESTS_WAIT_FOR_H
#define FSEVENTS_TESTS_WAIT_FOR_H

#include <chrono>
#include <functional>

namespace testing_support {

// Generous: a loaded CI machine may be slow, a passing test never waits this long.
constexpr std::chrono::seconds kEventBound{10};

// Calls `step` (which may run a run loop for a moment, or just sleep briefly) until `done` holds
// or the bound has passed; returns whether `done` held.
bool waitFor(const std::function<bool()> &done, const std::function<void()> &step,
             std::chrono::milliseconds bound = kEventBound);

// The same, polling every millisecond.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds bound = kEventBound);

}  // namespace testing_support

#endif
