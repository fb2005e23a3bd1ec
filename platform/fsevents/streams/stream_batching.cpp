// The service thread's side of a stream: events coalesce into the pending batch, which is handed
// over to wait for the client when due; what the client does not take collapses into a rescan.
#include <algorithm>
#include <vector>

#include "event_ids.h"
#include "stream.h"

namespace fsevents {
namespace {

// Events a stream keeps for a client that is stopped, or that runs its run loop too seldom to take
// them; past this they become one MustScanSubDirs | UserDropped per root.
constexpr size_t kMaxHeldWhileStopped = 32768;
// A batch this large is handed over at once: a flood is delivered while it goes on, in batches a
// callback can take.
constexpr size_t kMaxBatch = 8192;

// What a stopped stream held, or a history offered before the start, may be more than a callback
// takes at once.
std::vector<Batch> cutIntoBatches(std::vector<Event> events) {
  std::vector<Batch> batches;
  for (Event &event : events) {
    if (batches.empty() || batches.back().events.size() == kMaxBatch) batches.emplace_back();
    batches.back().highestId = std::max(batches.back().highestId, event.id);
    batches.back().events.push_back(std::move(event));
  }
  return batches;
}

}  // namespace

void Stream::offer(Event event, Clock::time_point now) { queue(std::move(event), now, true); }

void Stream::offerReplayed(Event event, Clock::time_point now) { queue(std::move(event), now, false); }

void Stream::queue(Event event, Clock::time_point now, bool collapses) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (invalidated_) return;
  highestQueued_ = std::max(highestQueued_, event.id);
  coalesce(pending_, std::move(event), now, timing_);
  if (collapses && pending_.live + readyEvents_ > (started_ ? kMaxHeld : kMaxHeldWhileStopped)) {
    collapseToDrop();
  } else if (started_ && pending_.live >= kMaxBatch) {
    movePendingToReady();
    signalLoops();
  }
}

bool Stream::holdsFewerThan(size_t events) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_.live + readyEvents_ < events) return true;
  roomWantedBelow_ = events;
  return false;
}

void Stream::movePendingToReady() {
  Batch batch = takeBatch(pending_);
  readyEvents_ += batch.events.size();
  if (batch.events.size() <= kMaxBatch) {
    ready_.push_back(std::move(batch));
    return;
  }
  for (Batch &part : cutIntoBatches(std::move(batch.events))) ready_.push_back(std::move(part));
}

// A HistoryDone among what is dropped stays, after what stood before it (told with an id no
// later than its own, so that a client resuming from it is not given less than it lost) and
// before what came after it.
void Stream::collapseToDrop() {
  std::optional<Event> historyDone;
  FSEventStreamEventId before = 0;
  bool after = false;
  auto note = [&](Event &event) {
    if (event.flags & kFSEventStreamEventFlagHistoryDone)
      historyDone = std::move(event);
    else if (historyDone)
      after = true;
    else
      before = std::max(before, event.id);
  };
  for (Batch &batch : ready_)
    for (Event &event : batch.events) note(event);
  for (size_t i = 0; i < pending_.events.size(); ++i)
    if (!pending_.dead[i]) note(pending_.events[i]);
  ready_.clear();
  readyEvents_ = 0;
  const Clock::time_point now = Clock::now();
  Pending dropped;
  dropped.lastEventAt = pending_.lastEventAt;
  if (!historyDone) {
    dropRecords(dropped, nextEventId(), now);
  } else {
    if (before != 0) dropRecords(dropped, before, now);
    coalesce(dropped, std::move(*historyDone), now, timing_);
    if (after) {
      // A batch of its own, so that the rescan after HistoryDone does not merge with the one before it.
      Batch history = takeBatch(dropped);
      readyEvents_ += history.events.size();
      ready_.push_back(std::move(history));
      dropRecords(dropped, nextEventId(), now);
    }
  }
  pending_ = std::move(dropped);
}

void Stream::dropRecords(Pending &into, FSEventStreamEventId id, Clock::time_point now) {
  for (const std::string &root : scope_.roots) {
    highestQueued_ = std::max(highestQueued_, id);
    coalesce(
        into,
        {scope_.folderPath(root), kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped, id, 0},
        now, timing_);
  }
}

void Stream::resume(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (invalidated_) return;
  started_ = true;
  if (pending_.live != 0) pending_.due = now;
  if (!ready_.empty()) signalLoops();
}

std::optional<Clock::time_point> Stream::nextDue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_ || pending_.live == 0) return std::nullopt;
  return pending_.due;
}

void Stream::handOverIfDue(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_ || !isDue(pending_, now)) return;
  movePendingToReady();
  signalLoops();
}

void Stream::handOverNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) return;
  if (pending_.live != 0) movePendingToReady();
  signalLoops();
}

void Stream::discardPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  takeBatch(pending_);
  ready_.clear();
  readyEvents_ = 0;
  highestQueued_ = 0;
}

}  // namespace fsevents
