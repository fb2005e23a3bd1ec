// The object behind CFFileDescriptorRef: a descriptor whose readiness a run-loop source reports,
// one enabled callback type at a time.
#ifndef FSEVENTS_STANDIN_RUNLOOP_FILE_DESCRIPTOR_H
#define FSEVENTS_STANDIN_RUNLOOP_FILE_DESCRIPTOR_H

#include <CoreFoundation/CFFileDescriptor.h>

#include <mutex>

#include "cf_object.h"
#include "descriptor_watch.h"

namespace cf {

// Ownership: each source of the descriptor holds a reference to it; the descriptor knows its
// current source without one, so dropping both without invalidating leaves no cycle.
class FileDescriptor final : public Object, public DescriptorWatch {
 public:
  FileDescriptor(int fd, bool closeOnInvalidate, CFFileDescriptorCallBack callout,
                 const CFFileDescriptorContext &context);
  ~FileDescriptor() override;

  int native() const { return fd_; }
  bool isValid() const;
  void enable(CFOptionFlags types);
  void disable(CFOptionFlags types);
  void invalidate();
  // The descriptor's source with a reference for the caller, made when it has none; null once
  // the descriptor is invalid.
  RunLoopSource *copySource(CFIndex order);

  pollfd interest() override;
  bool ready(short revents) override;
  void sourceGone(const RunLoopSource &source) override;

 private:
  // The source's perform, on the run loop's thread: the callback with what became due.
  void perform();
  // The current source with a reference for the caller, or null; with the mutex held.
  RunLoopSource *retainedSource();
  // True once for the context's release, when the descriptor is invalid and no callback runs;
  // with the mutex held.
  bool takeInfoRelease();

  const int fd_;
  const bool closeOnInvalidate_;
  const CFFileDescriptorCallBack callout_;
  const CFFileDescriptorContext context_;

  mutable std::mutex mutex_;
  bool valid_ = true;
  CFOptionFlags enabled_ = 0;
  CFOptionFlags due_ = 0;
  int callbacksRunning_ = 0;
  bool infoReleased_ = false;
  RunLoopSource *source_ = nullptr;
};

FileDescriptor *fileDescriptor(CFFileDescriptorRef ref, const char *caller);
CFFileDescriptorRef fileDescriptorRef(FileDescriptor *descriptor);

}  // namespace cf

#endif
