// The object behind CFRunLoopRef: one per thread, running its sources mode by mode. It sleeps in
// poll(2) on a wake-up descriptor and on the descriptors its sources watch.
#ifndef FSEVENTS_STANDIN_RUNLOOP_RUN_LOOP_H
#define FSEVENTS_STANDIN_RUNLOOP_RUN_LOOP_H

#include <CoreFoundation/CFRunLoop.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cf_object.h"

namespace cf {

class RunLoopSource;

class RunLoop final : public Object {
 public:
  // The main thread's run loop lives as long as the process, so it is immortal and not counted
  // as a live object. Any other is held by its thread until the thread ends, and by each source
  // scheduled on it.
  explicit RunLoop(bool immortal);
  ~RunLoop() override;

  CFRunLoopRunResult run(const std::string &modeName, CFTimeInterval seconds, bool returnAfterSourceHandled);
  void stop();
  void wakeUp();
  bool isWaiting() const;

  // True when the source was not in that mode yet; the run loop then holds a reference to it.
  bool add(RunLoopSource &source, const std::string &modeName);
  void remove(RunLoopSource &source, const std::string &modeName);
  bool contains(const RunLoopSource &source, const std::string &modeName) const;
  // Every (source, mode) scheduled here, each source with a reference for the caller.
  std::vector<std::pair<RunLoopSource *, std::string>> schedules() const;

 private:
  // What fires when running `modeName`: its own sources and, in a common mode, the common ones.
  std::vector<RunLoopSource *> sourcesFor(const std::string &modeName) const;
  bool anySignalled(const std::string &modeName) const;
  // Claims the signalled sources of the mode, in order, each with a reference for the caller.
  std::vector<RunLoopSource *> claimSignalled(const std::string &modeName);
  bool performSignalled(std::unique_lock<std::mutex> &lock, const std::string &modeName);
  // The sources of the mode that watch a descriptor, each with a reference for the caller.
  std::vector<RunLoopSource *> watchedSources(const std::string &modeName) const;
  // Sleeps unlocked until a wake-up, the deadline (null: none) or a watched descriptor that is
  // ready, whose source it then signals.
  void wait(std::unique_lock<std::mutex> &lock, const std::string &modeName,
            const std::chrono::steady_clock::time_point *deadline);
  // Both with the mutex held; a wake-up sent before the loop sleeps ends its next sleep at once.
  void sendWake();
  void drainWake();

  mutable std::mutex mutex_;
  const int wakeFd_;
  // Keyed by mode name; the common items are kept under kCFRunLoopCommonModes' own name.
  std::map<std::string, std::vector<RunLoopSource *>> sources_;
  bool stopRequested_ = false;
  bool wakeRequested_ = false;
  bool waiting_ = false;
};

RunLoop *runLoop(CFRunLoopRef ref, const char *caller);
CFRunLoopRef runLoopRef(RunLoop *loop);

}  // namespace cf

#endif
