#include "kernel_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

namespace fsevents {
namespace {

// Reads repeat until the queue is dry, so this only bounds one read, not a drain.
constexpr size_t kReadSize = 256 * 1024;
// Records that keep coming are taken in rounds this far apart: a flood costs a few large reads
// (and worker rounds) instead of one per record, and the kernel's queue holds the records of one
// rest easily. A record after a quiet spell is read at once, and a flush or a stop ends a rest.
constexpr auto kFloodRest = std::chrono::milliseconds(1);

}  // namespace

KernelReader::KernelReader(Kernel &kernel, int fd, ChunkQueue &queue)
    : kernel_(kernel),
      fd_(fd),
      queue_(queue),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      mountsFd_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {
  thread_ = std::thread([this] { run(); });
}

KernelReader::~KernelReader() {
  stopping_.store(true);
  wake();
  thread_.join();
  if (wakeFd_ >= 0) close(wakeFd_);
  if (mountsFd_ >= 0) close(mountsFd_);
}

void KernelReader::requestDrain(uint64_t ticket) {
  uint64_t seen = ticket_.load();
  while (seen < ticket && !ticket_.compare_exchange_weak(seen, ticket)) {
  }
  wake();
}

void KernelReader::wake() {
  uint64_t one = 1;
  ssize_t ignored = write(wakeFd_, &one, sizeof one);
  (void)ignored;
}

void KernelReader::run() {
  // Only the pages a read reaches become resident.
  std::unique_ptr<char[]> buffer(new char[kReadSize]);
  // The mount table signals each change once as a priority event (a negative descriptor is
  // skipped by poll).
  pollfd fds[3] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {mountsFd_, POLLPRI, 0}};
  std::chrono::steady_clock::time_point lastRound{};
  while (!stopping_.load()) {
    if (poll(fds, 3, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
      (void)ignored;
    }
    if (stopping_.load()) return;
    const bool found = drain(buffer.get());
    if (fds[2].revents & (POLLPRI | POLLERR)) queue_.pushMountsChanged();
    if (!found) continue;
    if (std::chrono::steady_clock::now() - lastRound < kFloodRest) rest();
    lastRound = std::chrono::steady_clock::now();
  }
}

void KernelReader::rest() {
  // The wake-up is left unread: the next poll sees it and drains at once.
  pollfd wakeUp = {wakeFd_, POLLIN, 0};
  poll(&wakeUp, 1, static_cast<int>(kFloodRest.count()));
}

bool KernelReader::drain(char *buffer) {
  // Taken before reading: whoever asked for this ticket asked before these reads began.
  const uint64_t ticket = ticket_.load();
  bool found = false;
  for (;;) {
    ssize_t n = kernel_.read(buffer, kReadSize);
    if (n <= 0) break;
    queue_.pushRecords(buffer, static_cast<size_t>(n));
    found = true;
  }
  queue_.pushDrained(ticket);
  return found;
}

}  // namespace fsevents
