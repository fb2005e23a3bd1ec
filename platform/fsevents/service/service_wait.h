// How the service's engine waits between two turns. The service thread sleeps in poll on the
// kernel interfaces, its wake-up and the mount table; a test that steps the engine itself
// returns at once.
#ifndef FSEVENTS_STANDIN_SERVICE_WAIT_H
#define FSEVENTS_STANDIN_SERVICE_WAIT_H

namespace fsevents {

class ServiceWait {
 public:
  // What a turn waits for: the kernel interfaces' descriptors (-1: not now) and how long at most
  // (milliseconds; -1: no bound, 0: not at all).
  struct Until {
    int inotifyFd;
    int fanotifyFd;
    int timeoutMs;
  };
  // Returns once something may have come (a wake-up, a kernel interface readable, the mount
  // table changed) or the time is up. True: the mount table changed.
  virtual bool wait(const Until &until) = 0;
  // From any thread, after a command or task was queued: the wait under way, or the next, ends.
  virtual void wake() = 0;

 protected:
  ~ServiceWait() = default;
};

}  // namespace fsevents

#endif
