// Records taken from the kernel faster than they are handled. The service thread empties the
// kernel's queue into this one between every few hundred records it handles, so a burst that
// outpaces it waits here, in order, instead of overflowing the kernel's fixed queue.
#ifndef FSEVENTS_STANDIN_KERNEL_BACKLOG_H
#define FSEVENTS_STANDIN_KERNEL_BACKLOG_H

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "kernel.h"
#include "records.h"
#include "testable.h"

namespace fsevents {

class FSEVENTS_TESTABLE KernelBacklog {
 public:
  KernelBacklog(Kernel &kernel, size_t maxBytes) : kernel_(kernel), maxBytes_(maxBytes) {}

  enum class Pulled { kNothing, kRecords, kDropped };
  // Moves what the kernel has queued here. kDropped: past the bound, everything waiting was let
  // go (and is lost).
  Pulled pull();
  bool next(Record &record);

 private:
  Kernel &kernel_;
  const size_t maxBytes_;
  // Only the pages a read reaches become resident.
  std::unique_ptr<char[]> buffer_;
  std::deque<std::string> chunks_;
  size_t offset_ = 0;
  size_t bytes_ = 0;
};

}  // namespace fsevents

#endif
