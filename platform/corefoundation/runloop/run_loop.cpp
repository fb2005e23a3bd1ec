#include "run_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "mode_name.h"
#include "run_loop_source.h"

namespace cf {
namespace {

using Clock = std::chrono::steady_clock;

// The only common mode: what is scheduled in kCFRunLoopCommonModes fires in the default mode.
bool isCommonMode(const std::string &modeName) { return modeName == kDefaultModeName; }

// Beyond this a run has no deadline (CFRunLoopRun passes 1.0e10 seconds).
constexpr CFTimeInterval kForever = 1.0e9;

int makeWakeDescriptor() {
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) fatal("CFRunLoop", "cannot make the run loop's wake-up descriptor");
  return fd;
}

timespec timeLeft(Clock::time_point deadline) {
  const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  return {static_cast<time_t>(seconds.count()),
          static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
}

// One poll of the wake-up descriptor and the watched ones; signals each source whose descriptor
// became ready. Timeouts and interruptions just return: the caller looks at everything again.
void pollOnce(int wakeFd, const std::vector<RunLoopSource *> &watched, const Clock::time_point *deadline) {
  std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
  for (RunLoopSource *source : watched) {
    pollfd wanted = source->watch()->interest();
    // poll reports hang-ups and errors even for no events: a source that waits for nothing
    // must not be polled at all, or a closed pipe would spin the loop.
    if (wanted.events == 0) wanted.fd = -1;
    fds.push_back(wanted);
  }
  timespec timeout{};
  if (deadline != nullptr) timeout = timeLeft(*deadline);
  if (ppoll(fds.data(), fds.size(), deadline != nullptr ? &timeout : nullptr, nullptr) <= 0) return;
  for (size_t i = 1; i < fds.size(); ++i) {
    RunLoopSource *source = watched[i - 1];
    if (fds[i].revents != 0 && source->watch()->ready(fds[i].revents)) source->signal();
  }
}

}  // namespace

RunLoop::RunLoop(bool immortal) : Object(kRunLoopTypeId), wakeFd_(makeWakeDescriptor()) {
  if (immortal) makeImmortal();
}

RunLoop::~RunLoop() { close(wakeFd_); }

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

std::vector<RunLoopSource *> RunLoop::watchedSources(const std::string &modeName) const {
  std::vector<RunLoopSource *> watched;
  for (RunLoopSource *source : sourcesFor(modeName)) {
    if (source->watch() == nullptr) continue;
    source->retain();
    watched.push_back(source);
  }
  return watched;
}

void RunLoop::wait(std::unique_lock<std::mutex> &lock, const std::string &modeName, const Clock::time_point *deadline) {
  std::vector<RunLoopSource *> watched = watchedSources(modeName);
  waiting_ = true;
  lock.unlock();
  pollOnce(wakeFd_, watched, deadline);
  for (RunLoopSource *source : watched) source->release();
  lock.lock();
  waiting_ = false;
}

void RunLoop::sendWake() {
  const uint64_t one = 1;
  // Fails only when the counter is full, that is when a wake-up is pending anyway.
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void RunLoop::drainWake() {
  uint64_t count = 0;
  // Fails (EAGAIN) when no wake-up was sent: there is nothing to drain then.
  [[maybe_unused]] const ssize_t drained = read(wakeFd_, &count, sizeof count);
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

CFRunLoopRunResult RunLoop::run(const std::string &modeName, CFTimeInterval seconds, bool returnAfterSourceHandled) {
  if (modeName == kCommonModesName) return kCFRunLoopRunFinished;
  const bool forever = seconds >= kForever;
  const Clock::time_point deadline =
      forever ? Clock::time_point::max()
              : Clock::now() +
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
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
    if (!wakeRequested_) wait(lock, modeName, forever ? nullptr : &deadline);
    wakeRequested_ = false;
    drainWake();
  }
}

void RunLoop::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopRequested_ = true;
  sendWake();
}

void RunLoop::wakeUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  wakeRequested_ = true;
  sendWake();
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
  sendWake();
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
    sendWake();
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
