#include "poll_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace fsevents {

PollWait::PollWait()
    : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), mountsFd_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

PollWait::~PollWait() {
  if (wakeFd_ >= 0) close(wakeFd_);
  if (mountsFd_ >= 0) close(mountsFd_);
}

bool PollWait::wait(const Until &until) {
  pollfd fds[4] = {
      {wakeFd_, POLLIN, 0}, {mountsFd_, POLLPRI, 0}, {until.inotifyFd, POLLIN, 0}, {until.fanotifyFd, POLLIN, 0}};
  if (poll(fds, 4, until.timeoutMs) < 0) return false;
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    ssize_t ignored = read(wakeFd_, &count, sizeof count);
    (void)ignored;
  }
  return fds[1].revents & (POLLPRI | POLLERR);
}

void PollWait::wake() {
  uint64_t one = 1;
  ssize_t ignored = write(wakeFd_, &one, sizeof one);
  (void)ignored;
}

}  // namespace fsevents
