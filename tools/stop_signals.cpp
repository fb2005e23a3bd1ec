#include "stop_signals.h"

#include <pthread.h>
#include <signal.h>

namespace watch {

namespace {

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

StopSignals::StopSignals(CFRunLoopRef loop) : loop_(loop) {
  const sigset_t set = stopSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::thread([this] { waitForSignal(); });
}

StopSignals::~StopSignals() {
  // The waiter takes this signal as any other, sees that we are closing, and ends.
  closing_ = true;
  pthread_kill(waiter_.native_handle(), SIGTERM);
  waiter_.join();
}

void StopSignals::waitForSignal() {
  const sigset_t set = stopSignalSet();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (closing_) return;
    received_ = true;
    // Callable from any thread; a stop that comes before the loop runs ends its next run at once.
    CFRunLoopStop(loop_);
  }
}

}  // namespace watch
