// The service thread's wait: poll on the kernel interfaces, an eventfd that commands and tasks
// write, and the mount table, which signals each change as a priority event.
#ifndef FSEVENTS_STANDIN_POLL_WAIT_H
#define FSEVENTS_STANDIN_POLL_WAIT_H

#include "service_wait.h"
#include "wake_event.h"

namespace fsevents {

class PollWait final : public ServiceWait {
 public:
  PollWait();
  ~PollWait();
  PollWait(const PollWait &) = delete;
  PollWait &operator=(const PollWait &) = delete;

  // The wake-up could be made.
  bool usable() const { return woken_.usable(); }
  bool wait(const Until &until) override;
  void wake() override;

 private:
  WakeEvent woken_;
  const int mountsFd_;
};

}  // namespace fsevents

#endif
