// What the pieces of the service ask of the thread that runs them: the time of its turn, and
// work for a later turn (from any thread).
#ifndef FSEVENTS_STANDIN_SERVICE_LOOP_H
#define FSEVENTS_STANDIN_SERVICE_LOOP_H

#include <chrono>
#include <functional>

namespace fsevents {

using ServiceClock = std::chrono::steady_clock;

class ServiceLoop {
 public:
  virtual ServiceClock::time_point now() const = 0;
  // From any thread: `task` runs on the service thread.
  virtual void postTask(std::function<void()> task) = 0;

 protected:
  ~ServiceLoop() = default;
};

}  // namespace fsevents

#endif
