// Delivery to the client: batches waiting are handed to its callback on the thread of a run loop
// or queue, and the run loops or the queue are told when there are some.
#include <algorithm>

#include "batch_arguments.h"
#include "service.h"
#include "stream.h"

namespace fsevents {

void Stream::deliverReady() {
  // A callback may release the stream's last reference; its memory stays until this returns.
  hold();
  bool releaseOwed, roomFreed;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    performers_.push_back(self);
    while (started_ && !invalidated_ && !ready_.empty()) {
      Batch batch = std::move(ready_.front());
      ready_.pop_front();
      readyEvents_ -= batch.events.size();
      // A batch of root changes alone (id 0) leaves the latest id where it was.
      if (batch.highestId != 0) latestId_ = batch.highestId;
      lock.unlock();
      {
        BatchArguments arguments(batch, setup_.flags);
        setup_.callback(refOf(this), setup_.context.info, arguments.count(), arguments.paths(), arguments.flags(),
                        arguments.ids());
      }
      lock.lock();
    }
    performers_.erase(std::find(performers_.begin(), performers_.end(), self));
    changed_.notify_all();
    releaseOwed = performers_.empty() && contextReleaseOwed_;
    if (releaseOwed) contextReleaseOwed_ = false;
    roomFreed = roomWantedBelow_ != 0 && pending_.live + readyEvents_ < roomWantedBelow_;
    if (roomFreed) roomWantedBelow_ = 0;
  }
  if (roomFreed) Service::instance().roomFreed(*this);
  if (releaseOwed) releaseContext();
  unhold();
}

void Stream::signalLoops() {
  if (ready_.empty()) return;
  if (queue_ != nullptr) {
    if (queueWorkPending_) return;
    queueWorkPending_ = true;
    // The work holds the stream until it has run, like a run loop's claim on the source.
    hold();
    dispatch_async_f(queue_, this, performOnQueue);
    return;
  }
  CFRunLoopSourceSignal(source_);
  for (const RunLoopPlace &place : places_) CFRunLoopWakeUp(place.loop);
}

}  // namespace fsevents
