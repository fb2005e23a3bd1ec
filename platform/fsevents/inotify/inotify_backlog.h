// Records taken from the kernel faster than they are handled. The service thread empties the
// kernel's queue into this one between every few hundred records it handles, so a burst that
// outpaces it waits here, in order, instead of overflowing the kernel's fixed queue.
#ifndef FSEVENTS_STANDIN_INOTIFY_BACKLOG_H
#define FSEVENTS_STANDIN_INOTIFY_BACKLOG_H

#include <cstddef>
#include <memory>

#include "inotify_kernel.h"
#include "inotify_records.h"
#include "testable.h"

namespace fsevents {

class FSEVENTS_TESTABLE InotifyBacklog {
 public:
  InotifyBacklog(InotifyKernel &kernel, size_t maxBytes) : kernel_(kernel), maxBytes_(maxBytes) {}

  enum class Pulled { kNothing, kRecords, kDropped };
  // Moves what the kernel has queued here. kDropped: past the bound, everything waiting was let
  // go (and is lost).
  Pulled pull();
  bool next(Record &record);

 private:
  // Room for a read after what waits, which is moved to the front or into a larger buffer when
  // there is too little.
  void makeRoomForARead();

  InotifyKernel &kernel_;
  const size_t maxBytes_;
  // The kernel reads straight into this; [begin_, end_) waits to be handled. Only the pages a
  // read reaches become resident.
  std::unique_ptr<char[]> bytes_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace fsevents

#endif
