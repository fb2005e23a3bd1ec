/*
 * Blocks in one poll over four descriptors and reports only whether the mount table changed.
 */
#include "poll_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace fsevents {

PollWait::PollWait() : mountsFd_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

PollWait::~PollWait() {
  if (mountsFd_ >= 0) close(mountsFd_);
}

bool PollWait::wait(const Until &until) {
  // poll ignores a negative descriptor, so an interface that is not open takes no part.
  pollfd fds[4] = {
      {woken_.fd(), POLLIN, 0}, {mountsFd_, POLLPRI, 0}, {until.inotifyFd, POLLIN, 0}, {until.fanotifyFd, POLLIN, 0}};
  if (poll(fds, 4, until.timeoutMs) < 0) return false;
  if (fds[0].revents & POLLIN) woken_.clear();
  return fds[1].revents & (POLLPRI | POLLERR);
}

void PollWait::wake() { woken_.wake(); }

}  // namespace fsevents
