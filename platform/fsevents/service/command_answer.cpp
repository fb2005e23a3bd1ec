/*
 * Stores the result and its flag under one mutex and wakes all waiters; later callers find the
 * flag set.
 */
#include "command_answer.h"

namespace fsevents {

void CommandAnswer::give(bool succeeded) {
  std::lock_guard<std::mutex> lock(mutex_);
  isGiven_ = true;
  succeeded_ = succeeded;
  given_.notify_all();
}

void CommandAnswer::wait() const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate ignores spurious wake-ups and returns at once if the answer came first.
  given_.wait(lock, [this] { return isGiven_; });
}

bool CommandAnswer::waitFor(std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return given_.wait_for(lock, bound, [this] { return isGiven_; });
}

bool CommandAnswer::succeeded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return succeeded_;
}

}  // namespace fsevents
