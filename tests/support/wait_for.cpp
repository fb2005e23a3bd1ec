/*
 * Polls a condition against a steady clock, running a step between checks.
 */
#include "wait_for.h"

#include <thread>

namespace testing_support {

bool waitFor(const std::function<bool()> &done, const std::function<void()> &step,
             std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    // Checks once more at the deadline, as the condition may have come true since the last check.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    step();
  }
  return true;
}

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds bound) {
  return waitFor(done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, bound);
}

}  // namespace testing_support
