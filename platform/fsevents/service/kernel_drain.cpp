// The service thread's reading of kernel input: the inotify queue into the folder tree, and the
// fanotify group's pace.
#include "flood_pacing.h"
#include "inotify_records.h"
#include "service_thread.h"

namespace fsevents {
namespace {

// The kernel's queue is emptied this often while records are handled: it holds 16384 records by
// default, far more than writers can make meanwhile.
constexpr size_t kRecordsBetweenPulls = 512;

}  // namespace

void ServiceThread::noteFanotifyEvents(size_t events) {
  if (now_ >= fanotifyRoundStart_ + kFloodRest) {
    fanotifyRoundStart_ = now_;
    fanotifyRoundEvents_ = 0;
  }
  fanotifyRoundEvents_ += events;
  if (fanotifyRoundEvents_ >= kFanotifyFlood) lastFanotifyFlood_ = now_;
}

bool ServiceThread::drainInotify(bool flushing) {
  bool found = pullInotify();
  Record record;
  for (size_t handled = 1; backlog_.next(record); ++handled) {
    tree_.process(record);
    if (handled % kRecordsBetweenPulls == 0) found |= pullInotify();
  }
  tree_.drained(now_, flushing);
  return found;
}

bool ServiceThread::pullInotify() {
  const InotifyBacklog::Pulled pulled = backlog_.pull();
  // Records let go of here are lost as surely as in the kernel.
  if (pulled == InotifyBacklog::Pulled::kDropped) tree_.lose(kFSEventStreamEventFlagUserDropped);
  return pulled != InotifyBacklog::Pulled::kNothing;
}

}  // namespace fsevents
