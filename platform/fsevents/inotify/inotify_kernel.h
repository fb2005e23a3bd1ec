// The kernel's notification interface, narrowed to what the service needs, so tests can put a
// faulty kernel in its place (overflow, a full watch table, stale descriptors, split renames).
#ifndef FSEVENTS_STANDIN_INOTIFY_KERNEL_H
#define FSEVENTS_STANDIN_INOTIFY_KERNEL_H

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "testable.h"

namespace fsevents {

class FSEVENTS_TESTABLE InotifyKernel {
 public:
  virtual ~InotifyKernel() = default;
  // Opens the instance; a non-blocking descriptor to poll for records, or -errno.
  virtual int open() = 0;
  // A watch descriptor for the folder at `path`, open as `fd`, or -errno. The real kernel watches
  // through `fd`, which stays the folder whatever is renamed above it.
  virtual int addWatch(const std::string &path, int fd, uint32_t mask) = 0;
  virtual void removeWatch(int wd) = 0;
  // Whole inotify records: the byte count, or -errno (-EAGAIN when nothing is queued).
  virtual ssize_t read(void *buffer, size_t size) = 0;
  virtual void close() = 0;
};

FSEVENTS_TESTABLE InotifyKernel &realInotifyKernel();

// Puts `kernel` behind the service, or the real one again for nullptr. Refused (false) while a
// stream is started.
FSEVENTS_TESTABLE bool useInotifyKernel(InotifyKernel *kernel);

}  // namespace fsevents

#endif
