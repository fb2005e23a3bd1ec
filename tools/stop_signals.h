// Ctrl-C, SIGTERM and SIGHUP end the watch through the run loop, so that the stream is stopped and
// dropped on the main thread like at any other end, never from inside a signal handler; and
// through a descriptor that the output waits on, so that output nobody reads cannot hold it.
#ifndef FSEVENTS_WATCH_STOP_SIGNALS_H
#define FSEVENTS_WATCH_STOP_SIGNALS_H

#include <CoreFoundation/CFRunLoop.h>

#include <atomic>
#include <thread>

namespace watch {

class StopSignals {
 public:
  // Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every thread started after it
  // (make this before the plug-in starts any), and starts a thread that waits for them with
  // sigwait and stops `loop`.
  explicit StopSignals(CFRunLoopRef loop);
  ~StopSignals();
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  bool received() const { return received_; }
  // Readable from the first stop signal on.
  int stopDescriptor() const { return stopDescriptor_; }

 private:
  void waitForSignal();

  CFRunLoopRef loop_;
  int stopDescriptor_;
  std::atomic<bool> received_{false};
  std::atomic<bool> closing_{false};
  std::thread waiter_;
};

}  // namespace watch

#endif
