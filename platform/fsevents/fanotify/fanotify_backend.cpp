/*
 * Keeps the set of watched roots and hands the whole set to one lazily made source after each
 * change. Callers edit the set first and then rewatch, and a root's refusal can be asked for only
 * after that. Until a source exists, draining and flushing do nothing.
 */
#include "fanotify_backend.h"

#include <cerrno>

#include "fanotify_probe.h"
#include "log_line.h"

namespace fsevents {

FanotifyBackend::FanotifyBackend(WatchSink &sink, FanotifyKernel *kernel) : sink_(sink), testKernel_(kernel) {}

// The source closes the group; the kernel it uses goes after it.
FanotifyBackend::~FanotifyBackend() { source_.reset(); }

bool FanotifyBackend::open() {
  if (source_) return true;
  // A failed attempt is final: later calls are refused with the same stored error and do not try
  // again.
  if (groupError_ != 0) return false;
  FanotifyKernel *kernel = testKernel_;
  if (kernel == nullptr) {
    ownKernel_ = makeFanotifyKernel();
    kernel = ownKernel_.get();
  }
  auto source = std::make_unique<FanotifySource>(*kernel, sink_);
  const int opened = source->open();
  if (opened != 0) {
    // The source returns a negated errno, so -1 is stored as 1.
    groupError_ = -opened;
    return false;
  }
  // The setting may have arrived before there was a source to take it.
  source->setFileIdsWanted(fileIdsWanted_);
  source_ = std::move(source);
  return true;
}

std::optional<std::string> FanotifyBackend::add(const WatchedRoot &root) {
  if (!open()) return fanotifyGroupRefusal(groupError_);
  interest_.add(root);
  rewatch();
  std::optional<std::string> refusal;
  if (std::optional<FanotifySource::Refusal> mark = source_->refusalUnder(root.path))
    refusal = fanotifyMarkRefusal(mark->error, mark->path);
  else
    refusal = fanotifyHandleRefusal(root.path);
  // The root had to join the set to be tried, so a refused one is taken out and the marks redone.
  if (refusal) remove(root);
  return refusal;
}

void FanotifyBackend::remove(const WatchedRoot &root) {
  interest_.remove(root);
  rewatch();
}

void FanotifyBackend::replace(const WatchedRoot &old, const WatchedRoot &now) {
  interest_.remove(old);
  interest_.add(now);
  rewatch();
}

void FanotifyBackend::rewatch() {
  if (source_) source_->watch(interest_);
}

size_t FanotifyBackend::drain() { return source_ ? source_->drain() : 0; }

void FanotifyBackend::flush() {
  if (source_) source_->flush();
}

void FanotifyBackend::setFileIdsWanted(bool wanted) {
  fileIdsWanted_ = wanted;
  if (source_) source_->setFileIdsWanted(wanted);
}

void FanotifyBackend::mountsChanged() {
  if (!source_ || interest_.empty()) return;
  source_->mountsChanged();
  for (const WatchedRoot &root : interest_.roots()) {
    std::optional<FanotifySource::Refusal> refusal = source_->refusalUnder(root.path);
    // Keyed by the refused path, so two roots stopped at the same folder give one rescan.
    if (!refusal || !toldRefusals_.insert(refusal->path).second) continue;
    logLine("cannot watch \"%s\" with fanotify: %s", refusal->path.c_str(),
            fanotifyMarkRefusal(refusal->error, refusal->path).c_str());
    sink_.mustRescan(refusal->path);
  }
}

}  // namespace fsevents
