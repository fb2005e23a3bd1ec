// fanotify narrowed to what the events service needs: one group that reports directory handles
// with entry names and the handle of the item itself, and file-system marks on it. Tests put a
// faulty kernel in its place (an overflow, records that could not happen for real, reads split).
#ifndef FSEVENTS_STANDIN_FANOTIFY_KERNEL_H
#define FSEVENTS_STANDIN_FANOTIFY_KERNEL_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "testable.h"

namespace fsevents {

// The changes a mark asks for: entries made, removed and renamed, contents written, attributes
// changed, folders included.
FSEVENTS_TESTABLE uint64_t fanotifyEventMask();

class FSEVENTS_TESTABLE FanotifyKernel {
 public:
  virtual ~FanotifyKernel() = default;
  // Makes the group: a non-blocking descriptor to poll for events, or -errno.
  virtual int open() = 0;
  // Adds or removes the mark on the whole file system that holds `path`: 0 or -errno.
  virtual int markFileSystem(const std::string &path) = 0;
  virtual int unmarkFileSystem(const std::string &path) = 0;
  // Whole events: the byte count, or -errno (-EAGAIN when nothing is queued).
  virtual ssize_t read(void *buffer, size_t size) = 0;
  // The bytes queued for read() now.
  virtual size_t queued() = 0;
  // Drops, before they are queued, the creations, removals, writes and attribute changes of the
  // files in the folder open as `folderFd` (not its folders', nor any rename): 0 or -errno.
  virtual int ignoreFilesIn(int folderFd) = 0;
  // Every folder ignoreFilesIn() named is heard again.
  virtual void stopIgnoring() = 0;
  virtual void close() = 0;
};

// A group of its own for each caller: the service's, or a probe's that lives for one question.
FSEVENTS_TESTABLE std::unique_ptr<FanotifyKernel> makeFanotifyKernel();

// Puts `kernel` behind the service's fanotify side, or a real group again for nullptr. Refused
// (false) while a stream is started.
FSEVENTS_TESTABLE bool useFanotifyKernel(FanotifyKernel *kernel);

}  // namespace fsevents

#endif
