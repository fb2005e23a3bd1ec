#include "event_store.h"

#include "event_ids.h"
#include "event_store_items.h"
#include "store_ids.h"
#include "store_location.h"

namespace fsevents {
namespace {

// Ids between one recording period and the next at the least: a client resumes from an id of
// the time between them that long before that time runs out of ids.
constexpr FSEventStreamEventId kIdsBetweenPeriods = 1024;

// The folder when it can hold a store whose ids this process shares with the others recording there.
std::optional<std::string> recordableFolder(const std::optional<std::string> &folder) {
  std::optional<std::string> usable = usableStoreFolder(folder);
  if (usable && !useStoreEventIds(*usable)) return std::nullopt;
  return usable;
}

}  // namespace

EventStore::EventStore(std::optional<std::string> folder, Limits limits)
    : folder_(recordableFolder(folder)), limits_(limits), session_(RecorderSession::current()) {
  if (folder_) {
    writer_ = std::thread([this] { writerLoop(); });
  }
  worker_ = std::thread([this] { workerLoop(); });
}

EventStore::~EventStore() {
  handOver();
  if (writer_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      stopping_ = true;
    }
    queueReady_.notify_all();
    writer_.join();
  }
  {
    std::lock_guard<std::mutex> lock(jobMutex_);
    workerStopping_ = true;
  }
  jobReady_.notify_all();
  worker_.join();
}

// Changes dropped for room are newer than everything queued before them and older than
// everything queued after: the loss takes its place in the queue as soon as anything follows.
void EventStore::queueLoss() {
  if (lostUpTo_ == 0) return;
  queue_.emplace_back(Item::kLost, lostUpTo_);
  lostUpTo_ = 0;
}

void EventStore::post(Item item, bool urgent) {
  if (!on()) return;
  handOver();
  bool wake;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    wake = queue_.empty() || urgent;
    urgent_ = urgent_ || urgent;
    queueLoss();
    queue_.push_back(std::move(item));
  }
  if (wake) queueReady_.notify_one();
}

void EventStore::record(const StoredChange &change) {
  if (!on()) return;
  pending_.entries.push_back({change.id, change.device, change.flags, change.time, change.inode,
                              static_cast<uint32_t>(pending_.paths.size()), static_cast<uint32_t>(change.path.size())});
  pending_.paths += change.path;
  if (pending_.entries.size() >= kGatherChanges) handOver();
}

void EventStore::handOver() {
  if (pending_.entries.empty()) return;
  const size_t count = pending_.entries.size(), bytes = pending_.paths.size();
  bool wake;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queuedChanges_ >= limits_.queuedChanges) {
      lostUpTo_ = pending_.entries.back().id;
      pending_.entries.clear();
      pending_.paths.clear();
      return;
    }
    wake = queue_.empty() || (queuedChanges_ < kGatherChanges && queuedChanges_ + count >= kGatherChanges);
    queueLoss();
    Item item(Item::kChanges, pending_.entries.back().id);
    item.more().changes = std::move(pending_);
    queue_.push_back(std::move(item));
    queuedChanges_ += count;
  }
  // As much room as the last time: a flood keeps its size.
  pending_ = Changes();
  pending_.entries.reserve(count);
  pending_.paths.reserve(bytes);
  if (wake) queueReady_.notify_one();
}

void EventStore::beginRecording(const std::string &root, const std::vector<std::string> &exclusions) {
  // Ids do not move while no process records: the time between the last period and this one
  // gets ids of its own.
  raiseEventIds(currentEventId() + kIdsBetweenPeriods);
  Item item(Item::kBegin, nextEventId());
  item.more().root = root;
  item.more().exclusions = exclusions;
  post(std::move(item));
}

void EventStore::endRecording(const std::string &root, const std::vector<std::string> &exclusions) {
  Item item(Item::kEnd, currentEventId());
  item.more().root = root;
  item.more().exclusions = exclusions;
  post(std::move(item));
}

void EventStore::heartbeat() { post(Item(Item::kMark, currentEventId())); }

void EventStore::snapshot(const std::string &root, std::function<void()> done) {
  if (!on()) {
    if (done) done();
    return;
  }
  Job job;
  job.root = root;
  if (done) job.taken.push_back(std::move(done));
  postJob(std::move(job));
}

void EventStore::planReplay(ReplayRequest request, std::function<void(ReplayPlan)> done) {
  auto shared = std::make_shared<ReplayRequest>(std::move(request));
  if (!on()) {
    Job job;
    job.kind = Job::kPlan;
    job.upTo = currentEventId();
    job.request = shared;
    job.done = std::move(done);
    postJob(std::move(job));
    return;
  }
  Item item(Item::kPlan, currentEventId());
  item.more().request = shared;
  item.more().done = std::move(done);
  post(std::move(item), true);
}

void EventStore::continueReplay(std::shared_ptr<ReplayCursor> rest, std::function<void(ReplayPlan)> done) {
  Job job;
  job.kind = Job::kPage;
  job.cursor = std::move(rest);
  job.done = std::move(done);
  postJob(std::move(job));
}

void EventStore::mountsChanged() { post(Item(Item::kRemount)); }

void EventStore::whenWritten(std::function<void()> done) {
  if (!on()) {
    done();
    return;
  }
  Item item(Item::kFlush);
  item.more().written = std::move(done);
  post(std::move(item), true);
}

// Tickets rather than a promise: std::promise reaches libstdc++'s thread-local storage from this
// library, which a host may load with dlopen, and LeakSanitizer's scan at exit trips over that.
void EventStore::flush() {
  if (!on()) return;
  handOver();
  std::unique_lock<std::mutex> lock(queueMutex_);
  Item item(Item::kFlush);
  item.more().ticket = ++flushTickets_;
  urgent_ = true;
  queueLoss();
  queue_.push_back(std::move(item));
  queueReady_.notify_one();
  const uint64_t ticket = flushTickets_;
  flushed_.wait(lock, [&] { return flushedTicket_ >= ticket; });
}

}  // namespace fsevents
