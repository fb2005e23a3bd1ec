/*
 * Serves a serial queue from the main thread's run loop. When async finds the queue unserved, wake
 * adds and signals the source; the run loop then calls perform, which drains the items and ends in
 * idle.
 */
#include "main_queue.h"

#include <unistd.h>

namespace cf {

MainQueue::MainQueue() : SerialQueue("com.apple.main-thread") {
  makeImmortal();
  CFRunLoopSourceContext context{};
  context.info = this;
  context.perform = perform;
  source_ = CFRunLoopSourceCreate(nullptr, 0, &context);
  // The queue lives as long as the process, and so does its source.
  object(source_, "dispatch_get_main_queue")->makeImmortal();
}

void MainQueue::perform(void *info) { static_cast<MainQueue *>(info)->drain(); }

void MainQueue::wake() {
  CFRunLoopRef main = CFRunLoopGetMain();
  CFRunLoopAddSource(main, source_, kCFRunLoopCommonModes);
  CFRunLoopSourceSignal(source_);
  CFRunLoopWakeUp(main);
}

void MainQueue::idle() { CFRunLoopRemoveSource(CFRunLoopGetMain(), source_, kCFRunLoopCommonModes); }

// On Linux the thread id equals the process id only on the main thread.
bool MainQueue::syncWouldWaitForItself() const { return SerialQueue::current() == this || gettid() == getpid(); }

SerialQueue &mainQueue() {
  // Allocated and never deleted, so the queue stays usable while other statics are destroyed at
  // exit.
  static MainQueue &queue = *new MainQueue;
  return queue;
}

}  // namespace cf
