// The object behind CFRunLoopSourceRef: a version-0 source, signalled by hand and performed by
// whichever run loop it is on that runs a matching mode next.
#ifndef FSEVENTS_STANDIN_RUNLOOP_SOURCE_H
#define FSEVENTS_STANDIN_RUNLOOP_SOURCE_H

#include <CoreFoundation/CFRunLoop.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "cf_object.h"
#include "descriptor_watch.h"

namespace cf {

class RunLoop;

class RunLoopSource final : public Object {
 public:
  // With a watch, the source is also signalled by the run loops it is on when its descriptor is
  // ready; the watch must outlive the source.
  RunLoopSource(CFIndex order, const CFRunLoopSourceContext &context, DescriptorWatch *watch = nullptr);
  ~RunLoopSource() override;

  CFIndex order() const { return order_; }
  DescriptorWatch *watch() const { return watch_; }
  bool isValid() const { return valid_.load(); }
  void signal() { signalled_.store(true); }
  bool isSignalled() const { return signalled_.load(); }
  // Takes the signal; true for exactly one of the run loops that race for it.
  bool claimSignal() { return signalled_.exchange(false); }
  void perform();

  void schedule(RunLoop &loop, CFRunLoopMode mode);
  void unschedule(RunLoop &loop, const std::string &modeName);
  // Takes the source off every run loop it is on and marks it invalid for good.
  void invalidate();
  // Makes every run loop it is on take a new look at it (its watch wants something else now).
  void wakeLoops();

 private:
  // Where the source is scheduled; the mode string is kept for the cancel callback.
  struct Place {
    RunLoop *loop;
    std::string modeName;
    CFRunLoopMode mode;
  };
  void leave(const Place &place);

  const CFIndex order_;
  const CFRunLoopSourceContext context_;
  DescriptorWatch *const watch_;
  std::atomic<bool> signalled_{false};
  std::atomic<bool> valid_{true};
  std::mutex mutex_;
  std::vector<Place> places_;
};

RunLoopSource *runLoopSource(CFRunLoopSourceRef ref, const char *caller);
CFRunLoopSourceRef runLoopSourceRef(RunLoopSource *source);

}  // namespace cf

#endif
