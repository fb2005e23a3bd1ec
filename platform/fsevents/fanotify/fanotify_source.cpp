/*
 * Joins the parts of the fanotify source around one shared state_ and forwards each call to the
 * part that does the work.
 */
#include "fanotify_source.h"

namespace fsevents {

// drain_ is handed naming_ and meaning_ before they are built, so its constructor may only keep
// the references.
FanotifySource::FanotifySource(FanotifyKernel &kernel, WatchSink &sink, size_t mostWaiting)
    : state_(kernel, sink),
      marks_(state_),
      awaited_(state_, marks_),
      drain_(state_, marks_, awaited_, naming_, meaning_, mostWaiting),
      naming_(state_, drain_, awaited_),
      meaning_(state_, naming_, awaited_, drain_) {}

FanotifySource::~FanotifySource() {
  state_.fileSystems.closeMountFds();
  if (state_.fd >= 0) state_.kernel.close();
}

int FanotifySource::open() {
  int fd = state_.kernel.open();
  // state_.fd is left as it was, so the destructor does not close a group that was never made.
  if (fd < 0) return fd;
  state_.fd = fd;
  return 0;
}

void FanotifySource::watch(const Interest &interest) {
  drain_.catchUp();
  marks_.watch(interest);
  // Comes after marks_.watch(), which queues the newly marked roots for this scan.
  drain_.scanAtMark();
}

int FanotifySource::errorAt(const std::string &root) const { return marks_.errorAt(root); }

std::optional<FanotifySource::Refusal> FanotifySource::refusalUnder(const std::string &root) const {
  return marks_.refusalUnder(root);
}

void FanotifySource::mountsChanged() {
  drain_.catchUp();
  marks_.mountsChanged();
}

size_t FanotifySource::drain() { return drain_.drain(); }

void FanotifySource::flush() { drain_.flush(); }

bool FanotifySource::pending() const { return drain_.pending(); }

}  // namespace fsevents
