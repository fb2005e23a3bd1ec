#include "inotify_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace fsevents {
namespace {

// How long records may wait in the kernel for the service thread before this one takes them: the
// kernel's queue holds many times what eight busy writers make meanwhile, and a flood costs a few
// large reads instead of one per record.
constexpr int kRestMs = 1;

}  // namespace

InotifyReader::InotifyReader(InotifyBacklog &backlog, int kernelFd, std::function<void()> arrived)
    : backlog_(backlog), kernelFd_(kernelFd), arrived_(std::move(arrived)) {
  if (stop_.usable()) thread_ = std::thread([this] { run(); });
}

InotifyReader::~InotifyReader() {
  if (thread_.joinable()) {
    stop_.wake();
    thread_.join();
  }
}

void InotifyReader::run() {
  bool readable = false;
  while (wait(-1, true, readable)) {
    if (!readable) continue;
    // Also when the service thread took the records meanwhile: a descriptor that stays readable
    // (a test's kernel holding its records back) is not polled in a busy loop.
    if (!wait(kRestMs, false, readable)) return;
    if (backlog_.pull() != InotifyBacklog::Pulled::kNothing) arrived_();
  }
}

bool InotifyReader::wait(int milliseconds, bool kernelToo, bool &readable) {
  pollfd fds[2] = {{stop_.fd(), POLLIN, 0}, {kernelToo ? kernelFd_ : -1, POLLIN, 0}};
  const int ready = poll(fds, 2, milliseconds);
  if (ready < 0 && errno != EINTR) return false;
  // A descriptor in error counts as readable: the rest keeps it from being polled in a busy loop.
  readable = ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL));
  return !(ready > 0 && (fds[0].revents & POLLIN));
}

}  // namespace fsevents
