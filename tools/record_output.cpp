#include "record_output.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "watch_failure.h"

namespace watch {

namespace {

// A pipe that polls writable has room for PIPE_BUF bytes, so a write of no more never blocks;
// a regular file never keeps a writer waiting, so it takes everything at once.
std::size_t chunkFor(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) return SSIZE_MAX;
  return PIPE_BUF;
}

}  // namespace

RecordOutput::RecordOutput(int descriptor, int stopDescriptor)
    : descriptor_(descriptor),
      stopDescriptor_(stopDescriptor),
      terminal_(isatty(descriptor) == 1),
      chunk_(chunkFor(descriptor)) {}

bool RecordOutput::waitUntilWritable() const {
  pollfd waits[2] = {{descriptor_, POLLOUT, 0}, {stopDescriptor_, POLLIN, 0}};
  const nfds_t count = stopDescriptor_ >= 0 ? 2 : 1;
  for (;;) {
    if (poll(waits, count, -1) < 0) {
      if (errno == EINTR) continue;
      return true;  // the write will say what is wrong
    }
    // An error or hang-up on the output counts as writable too: the write reports it.
    if (waits[0].revents != 0) return true;
    if (waits[1].revents != 0) return false;
  }
}

RecordOutput::Result RecordOutput::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!waitUntilWritable()) return Result::Stopped;
    const ssize_t written = ::write(descriptor_, bytes.data(), std::min(bytes.size(), chunk_));
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw WatchFailure(std::string("cannot write the records: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Result::Written;
}

}  // namespace watch
