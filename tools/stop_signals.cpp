#include "stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace watch {

namespace {

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // A closed terminal: the watch ends as for SIGTERM, its history kept.
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

StopSignals::StopSignals(CFRunLoopRef loop) : loop_(loop), stopDescriptor_(eventfd(0, EFD_CLOEXEC)) {
  if (stopDescriptor_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  const sigset_t set = stopSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::thread([this] { waitForSignal(); });
}

StopSignals::~StopSignals() {
  // The waiter takes this signal as any other, sees that we are closing, and ends.
  closing_ = true;
  pthread_kill(waiter_.native_handle(), SIGTERM);
  waiter_.join();
  close(stopDescriptor_);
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
    // Fails only when the counter would overflow, and then the descriptor is readable already.
    const std::uint64_t one = 1;
    const ssize_t ignored = ::write(stopDescriptor_, &one, sizeof one);
    (void)ignored;
  }
}

}  // namespace watch
