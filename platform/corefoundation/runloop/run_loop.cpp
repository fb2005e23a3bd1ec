#include "run_loop.h"

#include <algorithm>
#include <chrono>

#include "mode_name.h"
#include "run_loop_source.h"

namespace cf {
namespace {

using Clock = std::chrono::steady_clock;

// The only common mode: what is scheduled in kCFRunLoopCommonModes fires in the default mode.
bool isCommonMode(const std::string &modeName) { return modeName == kDefaultModeName; }

// Beyond this a run has no deadline (CFRunLoopRun passes 1.0e10 seconds).
constexpr CFTimeInterval kForever = 1.0e9;

}  // namespace

RunLoop::RunLoop(bool immortal) : Object(kRunLoopTypeId) {
  if (immortal) makeImmortal();
}

std::vector<RunLoopSource *> RunLoop::sourcesFor(const std::string &modeName) const {
  std::vector<RunLoopSource *> result;
  auto own = sources_.find(modeName);
  if (own != sources_.end()) result = own->second;
  if (isCommonMode(modeName)) {
    auto common = sources_.find(kCommonModesName);
    if (common != sources_.end()) result.insert(result.end(), common->second.begin(), common->second.end());
  }
  return result;
}

bool RunLoop::anySignalled(const std::string &modeName) const {
  std::vector<RunLoopSource *> sources = sourcesFor(modeName);
  return std::any_of(sources.begin(), sources.end(), [](RunLoopSource *s) { return s->isSignalled(); });
}

std::vector<RunLoopSource *> RunLoop::claimSignalled(const std::string &modeName) {
  std::vector<RunLoopSource *> sources = sourcesFor(modeName);
  std::stable_sort(sources.begin(), sources.end(),
                   [](RunLoopSource *a, RunLoopSource *b) { return a->order() < b->order(); });
  std::vector<RunLoopSource *> claimed;
  for (RunLoopSource *source : sources) {
    if (!source->claimSignal()) continue;
    source->retain();
    claimed.push_back(source);
  }
  return claimed;
}

bool RunLoop::performSignalled(std::unique_lock<std::mutex> &lock, const std::string &modeName) {
  std::vector<RunLoopSource *> claimed = claimSignalled(modeName);
  if (claimed.empty()) return false;
  // Performs run unlocked: they may add, remove or signal sources, or run this loop nested.
  lock.unlock();
  for (RunLoopSource *source : claimed) {
    source->perform();
    source->release();
  }
  lock.lock();
  return true;
}

CFRunLoopRunResult RunLoop::run(const std::string &modeName, CFTimeInterval seconds,
                                bool returnAfterSourceHandled) {
  if (modeName == kCommonModesName) return kCFRunLoopRunFinished;
  const bool forever = seconds >= kForever;
  const Clock::time_point deadline =
      forever ? Clock::time_point::max()
              : Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(std::max(seconds, 0.0)));
  std::unique_lock<std::mutex> lock(mutex_);
  // A stop sent while nothing ran ends this run at once.
  for (;;) {
    if (stopRequested_) {
      stopRequested_ = false;
      return kCFRunLoopRunStopped;
    }
    if (sourcesFor(modeName).empty()) return kCFRunLoopRunFinished;
    const bool handled = performSignalled(lock, modeName);
    if (stopRequested_) continue;
    if (handled && returnAfterSourceHandled) return kCFRunLoopRunHandledSource;
    if (handled || anySignalled(modeName)) {
      if (!forever && Clock::now() >= deadline) return kCFRunLoopRunTimedOut;
      continue;
    }
    if (!forever && Clock::now() >= deadline) return kCFRunLoopRunTimedOut;
    if (!wakeRequested_) {
      waiting_ = true;
      auto woken = [this] { return wakeRequested_ || stopRequested_; };
      if (forever)
        wake_.wait(lock, woken);
      else
        wake_.wait_until(lock, deadline, woken);
      waiting_ = false;
    }
    wakeRequested_ = false;
  }
}

void RunLoop::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopRequested_ = true;
  wake_.notify_all();
}

void RunLoop::wakeUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  wakeRequested_ = true;
  wake_.notify_all();
}

bool RunLoop::isWaiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

bool RunLoop::add(RunLoopSource &source, const std::string &modeName) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RunLoopSource *> &mode = sources_[modeName];
  if (std::find(mode.begin(), mode.end(), &source) != mode.end()) return false;
  source.retain();
  mode.push_back(&source);
  // A source signalled before it was added fires on the next turn.
  wakeRequested_ = true;
  wake_.notify_all();
  return true;
}

void RunLoop::remove(RunLoopSource &source, const std::string &modeName) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto mode = sources_.find(modeName);
    if (mode == sources_.end()) return;
    auto found = std::find(mode->second.begin(), mode->second.end(), &source);
    if (found == mode->second.end()) return;
    mode->second.erase(found);
    if (mode->second.empty()) sources_.erase(mode);
    // A run whose mode just became empty finishes instead of waiting out its time.
    wakeRequested_ = true;
    wake_.notify_all();
  }
  source.release();
}

bool RunLoop::contains(const RunLoopSource &source, const std::string &modeName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto mode = sources_.find(modeName);
  return mode != sources_.end() && std::find(mode->second.begin(), mode->second.end(), &source) != mode->second.end();
}

std::vector<std::pair<RunLoopSource *, std::string>> RunLoop::schedules() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<RunLoopSource *, std::string>> result;
  for (const auto &mode : sources_)
    for (RunLoopSource *source : mode.second) {
      source->retain();
      result.emplace_back(source, mode.first);
    }
  return result;
}

RunLoop *runLoop(CFRunLoopRef ref, const char *caller) { return as<RunLoop>(ref, kRunLoopTypeId, caller); }

CFRunLoopRef runLoopRef(RunLoop *loop) { return static_cast<CFRunLoopRef>(const_cast<void *>(ref(loop))); }

}  // namespace cf
