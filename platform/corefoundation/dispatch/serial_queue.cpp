#include "serial_queue.h"

#include <condition_variable>
#include <system_error>
#include <thread>

namespace cf {
namespace {

thread_local SerialQueue *runningQueue = nullptr;

// Marks this thread as running the queue's work for as long as it lives (nested drains of
// another queue, as the main run loop may do, restore the outer one).
class RunningQueue {
 public:
  explicit RunningQueue(SerialQueue *queue) : outer_(runningQueue) { runningQueue = queue; }
  ~RunningQueue() { runningQueue = outer_; }
  RunningQueue(const RunningQueue &) = delete;
  RunningQueue &operator=(const RunningQueue &) = delete;

 private:
  SerialQueue *const outer_;
};

struct SyncWork {
  dispatch_function_t function;
  void *context;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
};

void runSync(void *context) {
  SyncWork *work = static_cast<SyncWork *>(context);
  work->function(work->context);
  std::lock_guard<std::mutex> lock(work->mutex);
  work->finished = true;
  work->done.notify_one();
}

}  // namespace

SerialQueue::SerialQueue(const char *label) : Object(kDispatchQueueTypeId), label_(label != nullptr ? label : "") {}

SerialQueue::~SerialQueue() {
  for (auto &entry : specifics_)
    if (entry.second.destructor != nullptr) entry.second.destructor(entry.second.context);
}

SerialQueue *SerialQueue::current() { return runningQueue; }

void SerialQueue::async(dispatch_function_t work, void *context) {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back({work, context});
  if (served_) return;
  served_ = true;
  wake();
}

void SerialQueue::sync(dispatch_function_t work, void *context, const char *caller) {
  if (syncWouldWaitForItself()) fatal(caller, "called on the queue that must serve it: it would wait for itself");
  SyncWork sync{work, context, {}, {}, false};
  async(runSync, &sync);
  std::unique_lock<std::mutex> lock(sync.mutex);
  sync.done.wait(lock, [&] { return sync.finished; });
}

bool SerialQueue::syncWouldWaitForItself() const { return runningQueue == this; }

// A busy spell gets a thread of its own, which holds the queue until the spell ends: no thread
// waits idle for work, and a released queue goes once its last item has run.
void SerialQueue::wake() {
  retain();
  try {
    std::thread([this] {
      drain();
      release();
    }).detach();
  } catch (const std::system_error &) {
    fatal("dispatch_async", "no thread could be started to serve the queue");
  }
}

void SerialQueue::drain() {
  RunningQueue running(this);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!items_.empty()) {
    Work work = items_.front();
    items_.pop_front();
    lock.unlock();
    work.function(work.context);
    lock.lock();
  }
  served_ = false;
  idle();
}

void SerialQueue::setSpecific(const void *key, void *context, dispatch_function_t destructor) {
  Specific old{nullptr, nullptr};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = specifics_.find(key);
    if (found != specifics_.end()) {
      old = found->second;
      specifics_.erase(found);
    }
    if (context != nullptr) specifics_[key] = {context, destructor};
  }
  if (old.destructor != nullptr) old.destructor(old.context);
}

void *SerialQueue::specific(const void *key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = specifics_.find(key);
  return found != specifics_.end() ? found->second.context : nullptr;
}

SerialQueue *serialQueue(dispatch_queue_t queue, const char *caller) {
  return as<SerialQueue>(reinterpret_cast<CFTypeRef>(queue), kDispatchQueueTypeId, caller);
}

dispatch_queue_t queueRef(SerialQueue *queue) {
  return reinterpret_cast<dispatch_queue_t>(const_cast<void *>(ref(queue)));
}

}  // namespace cf
