/*
 * Each wake adds one to an eventfd counter and a single read zeroes it, so several wakes merge
 * into one.
 */
#include "wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace fsevents {

// Non-blocking, so clear() returns even when no wake is pending.
WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) close(fd_);
}

void WakeEvent::wake() {
  uint64_t one = 1;
  ssize_t ignored = write(fd_, &one, sizeof one);
  (void)ignored;
}

void WakeEvent::clear() {
  uint64_t count;
  ssize_t ignored = read(fd_, &count, sizeof count);
  (void)ignored;
}

}  // namespace fsevents
