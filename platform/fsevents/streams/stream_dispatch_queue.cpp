// A stream on a dispatch queue instead of run loops: joining and leaving the queue, and the work
// submitted to it.
#include "log_line.h"
#include "stream.h"

namespace fsevents {

// Lock order: the stream's mutex, then the queue's (submitting work and tagging the queue happen
// under the stream's; the queue never calls back into a stream with its own mutex held).
void Stream::setDispatchQueue(dispatch_queue_t queue) {
  dispatch_queue_t left = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue != nullptr && !places_.empty()) {
      logLine("FSEventStreamSetDispatchQueue: the stream is scheduled on a run loop; it is not put on a queue too");
      return;
    }
    if (invalidated_ || queue == queue_) return;
    left = leaveQueue();
    if (queue != nullptr) {
      dispatch_retain(queue);
      // Tells a flush called from work on this queue that it runs where the callback runs.
      dispatch_queue_set_specific(queue, this, this, nullptr);
      queue_ = queue;
      if (started_) signalLoops();
    }
    changed_.notify_all();
  }
  if (left != nullptr) dispatch_release(left);
}

dispatch_queue_t Stream::leaveQueue() {
  dispatch_queue_t left = queue_;
  if (left != nullptr) dispatch_queue_set_specific(left, this, nullptr, nullptr);
  queue_ = nullptr;
  // Work already submitted to the queue left finds the stream gone from it and does nothing.
  queueWorkPending_ = false;
  return left;
}

void Stream::performOnQueue(void *info) {
  Stream *stream = static_cast<Stream *>(info);
  bool ours;
  {
    std::lock_guard<std::mutex> lock(stream->mutex_);
    ours = stream->queue_ != nullptr && dispatch_get_specific(stream) == stream;
    if (ours) stream->queueWorkPending_ = false;
  }
  if (ours) stream->deliverReady();
  stream->unhold();
}

bool Stream::onOwnQueue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_ != nullptr && dispatch_get_specific(this) == this;
}

std::optional<QueuePlace> Stream::queuePlace() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_ == nullptr) return std::nullopt;
  const char *label = dispatch_queue_get_label(queue_);
  return QueuePlace{queue_, label != nullptr ? label : ""};
}

}  // namespace fsevents
