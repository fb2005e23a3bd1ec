// The store's worker: walks trees for snapshots and runs the replay planner's jobs.
#include <algorithm>

#include "event_ids.h"
#include "event_store_items.h"
#include "log_line.h"
#include "store_location.h"

namespace fsevents {

// A snapshot job joins a waiting one for the same root and hands over its callbacks. workerLoop()
// pops a job before running it, so a request that comes during a walk finds no match and gets a
// walk of its own.
void EventStore::postJob(Job job) {
  {
    std::lock_guard<std::mutex> lock(jobMutex_);
    // One walk serves every snapshot of the root asked for before it starts.
    auto same = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job &queued) {
      return job.kind == Job::kSnapshot && queued.kind == Job::kSnapshot && queued.root == job.root;
    });
    if (same != jobs_.end())
      for (std::function<void()> &taken : job.taken) same->taken.push_back(std::move(taken));
    else
      jobs_.push_back(std::move(job));
  }
  jobReady_.notify_one();
}

void EventStore::workerLoop() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(jobMutex_);
      jobReady_.wait(lock, [&] { return workerStopping_ || !jobs_.empty(); });
      // Tests the queue, not the stop flag: jobs posted before the stop still run, and the thread
      // ends once none is left.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (job.kind == Job::kSnapshot) {
      takeSnapshot(job.root);
      // Runs after a failed snapshot too, since takeSnapshot() logs a std::exception and goes on;
      // whoever waits on these callbacks is not left hanging.
      for (const std::function<void()> &taken : job.taken) taken();
      continue;
    }
    runPlanJob(job);
  }
}

void EventStore::runPlanJob(Job &job) {
  // Both are copied out first because readPage() takes the cursor by move, and the catch block
  // still needs them.
  const std::shared_ptr<ReplayRequest> request = job.cursor ? job.cursor->request : job.request;
  const FSEventStreamEventId upTo = job.cursor ? job.cursor->upTo : job.upTo;
  ReplayPlan result{upTo, {}, nullptr};
  try {
    result = job.cursor ? readPage(std::move(job.cursor)) : plan(request, upTo, job.broken);
  } catch (const std::exception &error) {
    logLine("event store: no replay could be planned (%s); every root is rescanned", error.what());
    result = {upTo, {}, nullptr};
    // The id lies just after `since` but not past the plan's end: since 40 and upTo 100 give 41,
    // while since 100 and upTo 100 give 100.
    for (const std::string &root : request->roots)
      result.events.push_back({root, kDropped, std::min(request->since + 1, upTo), 0});
  }
  job.done(std::move(result));
}

// Keeps one open store per volume identity and opens it on first use, or again when another file
// has taken its name. The reference lasts until the entry is erased or reset, so callers fetch it
// anew for each use.
DeviceStore &EventStore::workerStore(const Volume &volume) {
  std::unique_ptr<DeviceStore> &store = workerStores_[volume.identity];
  if (store && !store->stillTheFile()) store.reset();
  if (!store) store = std::make_unique<DeviceStore>(storeFileFor(*folder_, volume.identity), currentEventId());
  return *store;
}

void EventStore::takeSnapshot(const std::string &root) {
  const std::vector<Mount> table = mounts();
  for (const RootPiece &piece : rootPieces(root, table)) {
    std::optional<Volume> volume = volumeOf(piece.device, table);
    std::optional<std::string> relative = volume ? volumePath(*volume, piece.path) : std::nullopt;
    if (!relative) continue;
    // Inside the loop, so that a piece that fails leaves the root's other pieces their snapshots.
    try {
      const std::vector<TreeEntry> entries = walkTree(piece.path, *relative);
      // Issued after the walk: a period that ended before the walk did ends below it.
      const FSEventStreamEventId tag = nextEventId();
      DeviceStore &store = workerStore(*volume);
      Transaction transaction(store.database());
      store.saveSnapshot(*relative, tag, entries);
      transaction.commit();
    } catch (const std::exception &error) {
      logLine("event store: the snapshot of %s was not kept (%s)", piece.path.c_str(), error.what());
      auto *sqlite = dynamic_cast<const SqliteError *>(&error);
      if (sqlite && sqlite->damaged()) {
        workerStore(*volume).setAside();
        workerStores_.erase(volume->identity);
      }
    }
  }
}

void EventStore::unreadable(const Volume &volume, const std::string &path, const std::exception &error) {
  logLine("event store %s cannot be read (%s): %s is rescanned", storeFileFor(*folder_, volume.identity).c_str(),
          error.what(), path.c_str());
  auto *sqlite = dynamic_cast<const SqliteError *>(&error);
  // The subscript adds an empty entry when no store is open for this volume; the null test then
  // skips it, and workerStore() fills such an entry later.
  if (sqlite && sqlite->damaged() && workerStores_[volume.identity]) {
    workerStores_[volume.identity]->setAside();
    workerStores_.erase(volume.identity);
  }
}

}  // namespace fsevents
