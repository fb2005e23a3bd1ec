// Records taken from the kernel faster than they are handled. The kernel holds a fixed number of
// records (16384 by default, a fortieth of a second of eight busy writers); whoever reads it (the
// service thread between records it handles, and a reader thread while the service thread is held
// up) moves them here, so a burst that outpaces the service waits here, in order, instead of
// overflowing the kernel's queue. Any thread may pull; one thread takes.
//
// Lock order: readMutex_, then queueMutex_. readMutex_ is held across the non-blocking reads of
// the notification descriptor (never a file-system call), so that reads queue in the kernel's
// order; the taking thread needs only queueMutex_, so a read never holds up handling.
#ifndef FSEVENTS_STANDIN_INOTIFY_BACKLOG_H
#define FSEVENTS_STANDIN_INOTIFY_BACKLOG_H

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "inotify_kernel.h"
#include "inotify_records.h"
#include "testable.h"

namespace fsevents {

class FSEVENTS_TESTABLE InotifyBacklog {
 public:
  InotifyBacklog(InotifyKernel &kernel, size_t maxBytes);
  ~InotifyBacklog();
  InotifyBacklog(const InotifyBacklog &) = delete;
  InotifyBacklog &operator=(const InotifyBacklog &) = delete;

  enum class Pulled { kNothing, kRecords, kDropped };
  // Moves what the kernel has queued here, until its queue is dry. kDropped: past the bound,
  // everything waiting was let go (take() says where).
  Pulled pull();

  enum class Taken { kNothing, kRecord, kLoss };
  // The next record, or kLoss where records were let go, in the order they came. On the taking
  // thread only.
  Taken take(Record &record);
  // Whether take() has something to give; on the taking thread.
  bool waiting() const;

 private:
  // Whole reads, one or several after each other; `loss` marks records let go before these.
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    size_t begin = 0;
    bool loss = false;
  };

  // Under queueMutex_.
  void append(const char *bytes, size_t size);
  void dropQueued();
  std::unique_ptr<char[]> spareBytes();
  void recycle(std::unique_ptr<char[]> bytes);

  InotifyKernel &kernel_;
  const size_t maxBytes_;
  std::mutex readMutex_;
  // Where the kernel reads into, under readMutex_: made at the first read, then kept resident.
  std::unique_ptr<char[]> readBuffer_;
  mutable std::mutex queueMutex_;
  std::deque<Chunk> queued_;
  size_t queuedBytes_ = 0;
  // Buffers of handled chunks, kept so that a flood reuses resident pages.
  std::vector<std::unique_ptr<char[]>> spare_;
  // The chunk being taken from: the taking thread's own.
  Chunk current_;
};

}  // namespace fsevents

#endif
