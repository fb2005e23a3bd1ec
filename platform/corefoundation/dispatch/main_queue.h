// The main queue: served by the main thread's run loop. While work waits, a source of the queue
// sits on that run loop in the common modes; once the queue runs dry it leaves, so a run loop with
// nothing else scheduled still finishes.
#ifndef FSEVENTS_STANDIN_DISPATCH_MAIN_QUEUE_H
#define FSEVENTS_STANDIN_DISPATCH_MAIN_QUEUE_H

#include <CoreFoundation/CFRunLoop.h>

#include "serial_queue.h"

namespace cf {

class MainQueue final : public SerialQueue {
 public:
  MainQueue();

 private:
  // Lock order: the queue's mutex, then the run loop's and the source's (wake and idle add and
  // remove the source with the queue's mutex held, so no arrival is missed between them).
  void wake() override;
  void idle() override;
  // Also the main thread outside the queue's work: its run loop cannot turn while it waits.
  bool syncWouldWaitForItself() const override;
  static void perform(void *info);

  CFRunLoopSourceRef source_;
};

SerialQueue &mainQueue();

}  // namespace cf

#endif
