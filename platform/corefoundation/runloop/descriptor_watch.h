// What a run loop needs from a source that waits on a file descriptor. The run loop polls the
// descriptors of the sources it runs while it waits, and signals a source whose descriptor became
// ready for what it waits for.
#ifndef FSEVENTS_STANDIN_RUNLOOP_DESCRIPTOR_WATCH_H
#define FSEVENTS_STANDIN_RUNLOOP_DESCRIPTOR_WATCH_H

#include <poll.h>

namespace cf {

class RunLoopSource;

class DescriptorWatch {
 public:
  // The descriptor and the poll events wanted now; no events when nothing is wanted.
  virtual pollfd interest() = 0;
  // What the poll found; true when a callback became due.
  virtual bool ready(short revents) = 0;
  // The source that watches for it is being freed.
  virtual void sourceGone(const RunLoopSource &source) = 0;

 protected:
  ~DescriptorWatch() = default;
};

}  // namespace cf

#endif
