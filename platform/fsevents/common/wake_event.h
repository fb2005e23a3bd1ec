// A descriptor that one thread makes readable to wake another's poll: an eventfd, closed with it.
#ifndef FSEVENTS_STANDIN_WAKE_EVENT_H
#define FSEVENTS_STANDIN_WAKE_EVENT_H

namespace fsevents {

class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent &) = delete;
  WakeEvent &operator=(const WakeEvent &) = delete;

  // The eventfd could be made.
  bool usable() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // From any thread.
  void wake();
  // After a poll found it readable, so that the next poll waits again.
  void clear();

 private:
  const int fd_;
};

}  // namespace fsevents

#endif
