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

// The tree takes a drain's end for its records having caught up with the disk (a listing is
// trusted, a folder is watched by the name the records give it, a rename's first half is given
// up), so the drain ends only once the kernel's queue is found dry after the last record taken.
bool ServiceThread::drainInotify(bool flushing) {
  bool found = false;
  for (;;) {
    backlog_.pull();
    if (!backlog_.waiting()) break;
    found = true;
    handleInotifyBacklog();
  }
  tree_.drained(now_, flushing);
  return found;
}

void ServiceThread::handleInotifyBacklog() {
  Record record;
  size_t handled = 0;
  for (InotifyBacklog::Taken taken; (taken = backlog_.take(record)) != InotifyBacklog::Taken::kNothing;) {
    // Records let go of in the backlog are lost as surely as in the kernel.
    if (taken == InotifyBacklog::Taken::kLoss)
      tree_.lose(kFSEventStreamEventFlagUserDropped);
    else
      tree_.process(record);
    if (++handled % kRecordsBetweenPulls == 0) backlog_.pull();
  }
}

}  // namespace fsevents
