#include "event_store.h"

#include <algorithm>
#include <set>

#include "event_ids.h"
#include "log_line.h"
#include "paths.h"
#include "store_ids.h"
#include "store_location.h"

namespace fsevents {
namespace {

// How often the writer tells the store this process still records when nothing else happens,
// and how long a period of a running process stays open without that.
constexpr std::chrono::seconds kTouchEvery{2};
constexpr CFAbsoluteTime kStaleAfter = 10.0;
// Ids between one recording period and the next at the least: a client resumes from an id of
// the time between them that long before that time runs out of ids.
constexpr FSEventStreamEventId kIdsBetweenPeriods = 1024;
// Changes come in floods: the writer gathers them this long, or this many, into one transaction.
constexpr auto kGather = std::chrono::milliseconds(100);
constexpr size_t kGatherChanges = 8192;
// Stored events read for one page of a replay, per file system.
constexpr size_t kPageEvents = 8192;

constexpr FSEventStreamEventFlags kRescan = kFSEventStreamEventFlagMustScanSubDirs;
constexpr FSEventStreamEventFlags kDropped =
    kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped;

// The exclusions that lie in the piece, as paths of its file system.
std::vector<std::string> exclusionsIn(const RootPiece &piece, const std::string &relative,
                                      const std::vector<std::string> &exclusions) {
  std::vector<std::string> inside;
  for (const std::string &excluded : exclusions)
    if (isAtOrUnder(excluded, piece.path)) inside.push_back(rebase(excluded, piece.path, relative));
  return inside;
}

bool excluded(const std::string &path, const std::vector<std::string> &exclusions) {
  return std::any_of(exclusions.begin(), exclusions.end(),
                     [&](const std::string &folder) { return isStrictlyUnder(path, folder); });
}

std::string keyOf(const std::string &root, const std::vector<std::string> &exclusions) {
  std::string key = root;
  for (const std::string &excludedPath : exclusions) key += '\n' + excludedPath;
  return key;
}

// Roots inside another root of the same request add nothing.
std::vector<std::string> outermost(std::vector<std::string> roots) {
  std::sort(roots.begin(), roots.end());
  std::vector<std::string> kept;
  for (const std::string &root : roots)
    if (std::none_of(kept.begin(), kept.end(), [&](const std::string &outer) { return isAtOrUnder(root, outer); }))
      kept.push_back(root);
  return kept;
}

// The folder when it can hold a store whose ids this process shares with the others recording there.
std::optional<std::string> recordableFolder(const std::optional<std::string> &folder) {
  std::optional<std::string> usable = usableStoreFolder(folder);
  if (usable && !useStoreEventIds(*usable)) return std::nullopt;
  return usable;
}

}  // namespace

struct EventStore::Item {
  enum Kind { kChanges, kBegin, kEnd, kMark, kLost, kPlan, kFlush, kRemount };
  struct Details {
    Changes changes;
    std::string root;
    std::vector<std::string> exclusions;
    std::shared_ptr<ReplayRequest> request;
    std::function<void(ReplayPlan)> done;
    uint64_t ticket = 0;            // of a flush waited for
    std::function<void()> written;  // of a flush not waited for
  };
  explicit Item(Kind what, FSEventStreamEventId mark = 0) : kind(what), id(mark) {}
  Details &more() {
    if (!details) details = std::make_unique<Details>();
    return *details;
  }
  Kind kind;
  FSEventStreamEventId id;
  std::unique_ptr<Details> details;
};

// Per piece of a root (one file system), how far its stored events were read, and the rule that
// keeps a change several processes recorded once, which spans pages.
struct ReplayCursor {
  struct Piece {
    Volume volume;
    std::string path;
    std::string root;  // relative to its file system
    std::vector<std::string> exclusions;
    FSEventStreamEventId readThrough;
    // How far the store had let its oldest events go when this piece was read last.
    FSEventStreamEventId droppedThrough;
    SameChangeFilter duplicates;
  };
  std::shared_ptr<ReplayRequest> request;
  FSEventStreamEventId upTo = 0;
  std::vector<Piece> pieces;
  // Rescans and differences, in id order, each given with the page its id falls in.
  std::deque<ReplayEvent> standIns;
};

namespace {

void addStandIn(ReplayCursor &cursor, ReplayEvent event) {
  auto place = std::upper_bound(cursor.standIns.begin(), cursor.standIns.end(), event.id,
                                [](FSEventStreamEventId id, const ReplayEvent &e) { return id < e.id; });
  cursor.standIns.insert(place, std::move(event));
}

}  // namespace

struct EventStore::Job {
  enum Kind { kSnapshot, kPlan, kPage };
  Kind kind = kSnapshot;
  std::string root;
  FSEventStreamEventId upTo = 0;  // of a plan
  std::shared_ptr<ReplayRequest> request;
  std::function<void(ReplayPlan)> done;
  std::shared_ptr<ReplayCursor> cursor;  // of a page
  // Of a snapshot: whoever asked for it and waits for it.
  std::vector<std::function<void()>> taken;
  // Per store, this process's rows whose writing failed: they look alive but no longer record.
  std::map<std::string, std::set<int64_t>> broken;
};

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

// ---- The writer ----

void EventStore::writerLoop() {
  mountTable_ = mounts();
  nextSnapshots_ = std::chrono::steady_clock::now() + limits_.snapshotEvery;
  // Swapped with the queue each time, so that neither has to grow again (a flood fills a few MB).
  std::vector<Item> batch;
  for (;;) {
    batch.clear();
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      const auto wakeAt = std::min(nextSnapshots_, std::chrono::steady_clock::now() + kTouchEvery);
      queueReady_.wait_until(lock, wakeAt, [&] { return stopping_ || !queue_.empty(); });
      if (!queue_.empty())
        queueReady_.wait_for(lock, kGather, [&] { return stopping_ || urgent_ || queuedChanges_ >= kGatherChanges; });
      urgent_ = false;
      queueLoss();
      if (stopping_ && queue_.empty()) break;
      batch.swap(queue_);
      queuedChanges_ = 0;
    }
    process(batch);
    if (std::chrono::steady_clock::now() >= nextSnapshots_) scheduleSnapshots();
  }
  endAll();
}

void EventStore::process(std::vector<Item> &batch) {
  for (Item &item : batch) take(item);
  commitPending();
}

void EventStore::take(Item &item) {
  switch (item.kind) {
    case Item::kChanges: {
      const Changes &changes = item.details->changes;
      for (const Changes::Entry &entry : changes.entries) {
        const Volume *volume = volumeFor(entry.device);
        std::optional<std::string> path =
            volume ? volumePath(*volume, changes.paths.substr(entry.offset, entry.size)) : std::nullopt;
        if (path)
          volumes_[volume->identity].events.push_back(
              {entry.id, entry.time, std::move(*path), entry.flags, entry.inode, session_.id});
      }
      mark_ = std::max(mark_, item.id);
      break;
    }
    case Item::kBegin:
    case Item::kEnd: {
      mark_ = std::max(mark_, item.id);
      const bool begin = item.kind == Item::kBegin;
      const Item::Details &details = *item.details;
      if (begin)
        ++recordedRoots_[details.root];
      else if (--recordedRoots_[details.root] <= 0)
        recordedRoots_.erase(details.root);
      for (const RootPiece &piece : rootPieces(details.root, mountTable_)) {
        const Volume *volume = volumeFor(piece.device);
        std::optional<std::string> root = volume ? volumePath(*volume, piece.path) : std::nullopt;
        if (!root) continue;
        const std::vector<std::string> exclusions = exclusionsIn(piece, *root, details.exclusions);
        VolumeState &state = volumes_[volume->identity];
        const std::string key = keyOf(*root, exclusions);
        if (begin) {
          Recording &recording = state.recordings[key];
          if (recording.users++ == 0) {
            recording.startAfter = item.id;
            recording.root = *root;
            recording.exclusions = exclusions;
          }
          continue;
        }
        auto found = state.recordings.find(key);
        if (found == state.recordings.end() || --found->second.users > 0) continue;
        found->second.endAt = item.id;
        state.ended.push_back(std::move(found->second));
        state.recordings.erase(found);
      }
      break;
    }
    case Item::kMark:
      mark_ = std::max(mark_, item.id);
      checkIdsShared();
      break;
    case Item::kLost:
      logLine(
          "event store: the writer fell behind and changes up to id %llu were not kept; replays of that time "
          "compare with snapshots or ask for a rescan",
          static_cast<unsigned long long>(item.id));
      // Each period ends before the first lost change and a new one begins after the last.
      cutPeriods(item.id);
      mark_ = std::max(mark_, item.id);
      break;
    case Item::kPlan: {
      commitPending();
      Job job;
      job.kind = Job::kPlan;
      job.upTo = item.id;
      job.request = item.details->request;
      job.done = std::move(item.details->done);
      for (const auto &volume : volumes_)
        job.broken[volume.first].insert(volume.second.orphans.begin(), volume.second.orphans.end());
      postJob(std::move(job));
      break;
    }
    case Item::kFlush: {
      commitPending();
      if (item.details->written) {
        item.details->written();
        break;
      }
      std::lock_guard<std::mutex> lock(queueMutex_);
      flushedTicket_ = item.details->ticket;
      flushed_.notify_all();
      break;
    }
    case Item::kRemount:
      mountTable_ = mounts();
      volumeCache_.clear();
      break;
  }
}

void EventStore::cutPeriods(FSEventStreamEventId restartAfter) {
  for (auto &volume : volumes_)
    for (auto &entry : volume.second.recordings) {
      Recording before = entry.second;
      before.endAt = mark_;
      volume.second.ended.push_back(before);
      entry.second.row = 0;
      entry.second.startAfter = restartAfter;
    }
}

// A counter file removed or replaced under a running process: a process that starts now counts
// apart from this one, and their ids interleave. What this one records from here on is kept but
// claims no period, so a replay of that time is flagged instead of silently missing changes.
void EventStore::checkIdsShared() {
  if (idsSplit_ || storeEventIdsStillShared(*folder_)) return;
  idsSplit_ = true;
  logLine(
      "event store %s: its event id counter was removed or replaced while this process ran; replays of the "
      "time from now until it ends ask for a rescan (start it again to share ids again)",
      folder_->c_str());
  cutPeriods(mark_);
}

void EventStore::commitPending() {
  for (auto &volume : volumes_) {
    VolumeState &state = volume.second;
    if (!state.events.empty() || !state.recordings.empty() || !state.ended.empty() || !state.orphans.empty())
      commit(volume.first, state);
  }
}

void EventStore::commit(const std::string &identity, VolumeState &state) {
  try {
    // Whoever set the file aside (this process's worker, another process) decided: the store is
    // the file under the name now.
    if (state.store && !state.store->stillTheFile()) state.store.reset();
    if (!state.store) state.store = std::make_unique<DeviceStore>(storeFileFor(*folder_, identity), currentEventId());
    DeviceStore &store = *state.store;
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    std::map<std::string, int64_t> rows;
    Transaction transaction(store.database());
    store.insertEvents(state.events);
    for (const auto &entry : state.recordings) {
      if (idsSplit_) break;
      const Recording &recording = entry.second;
      const int64_t row = recording.row != 0 ? recording.row
                                             : store.beginRecording(session_, recording.root, recording.exclusions,
                                                                    recording.startAfter, now);
      store.markRecording(row, mark_, now);
      rows[entry.first] = row;
    }
    for (const Recording &recording : state.ended) {
      const int64_t row = recording.row != 0 ? recording.row
                                             : store.beginRecording(session_, recording.root, recording.exclusions,
                                                                    recording.startAfter, now);
      store.endRecording(row, recording.endAt);
    }
    for (int64_t row : state.orphans) store.endRecording(row, std::nullopt);
    store.applyCap(limits_.eventsPerStore, limits_.bytesPerStore);
    transaction.commit();
    if (!store.stillTheFile()) throw SqliteError::damage("the file was set aside while this batch was written");
    for (const auto &row : rows) state.recordings[row.first].row = row.second;
    // A small write may fit where changes did not: writing is back once changes are kept again.
    if (state.failing && !state.events.empty()) {
      logLine("event store %s/%s.sqlite: writing again; %zu changes were not kept meanwhile", folder_->c_str(),
              identity.c_str(), state.lost);
      state.failing = false;
      state.lost = 0;
    }
    state.events.clear();
    state.ended.clear();
    state.orphans.clear();
  } catch (const SqliteError &error) {
    failed(identity, state, error, error.damaged());
  } catch (const std::exception &error) {
    failed(identity, state, error, false);
  }
}

void EventStore::failed(const std::string &identity, VolumeState &state, const std::exception &error, bool damaged) {
  if (!state.failing)
    logLine(
        "event store %s/%s.sqlite cannot be written (%s): changes are not kept until it can be (their count is "
        "told then); replays of this time compare with snapshots or ask for a rescan",
        folder_->c_str(), identity.c_str(), error.what());
  state.failing = true;
  state.lost += state.events.size();
  state.events.clear();
  if (damaged && state.store) {
    state.store->setAside();
    state.store.reset();
    state.orphans.clear();
  }
  // The rows this process had keep what was committed; new periods begin after this batch.
  for (auto &entry : state.recordings) {
    if (entry.second.row != 0 && !damaged) state.orphans.push_back(entry.second.row);
    entry.second.row = 0;
    entry.second.startAfter = mark_;
  }
  for (const Recording &recording : state.ended)
    if (recording.row != 0 && !damaged) state.orphans.push_back(recording.row);
  state.ended.clear();
}

void EventStore::endAll() {
  const FSEventStreamEventId last = std::max(mark_, currentEventId());
  for (auto &volume : volumes_) {
    for (auto &entry : volume.second.recordings) {
      entry.second.endAt = last;
      volume.second.ended.push_back(std::move(entry.second));
    }
    volume.second.recordings.clear();
  }
  commitPending();
  for (const auto &volume : volumes_)
    if (volume.second.failing)
      logLine("event store %s/%s.sqlite: %zu changes of this process were not kept", folder_->c_str(),
              volume.first.c_str(), volume.second.lost);
}

void EventStore::scheduleSnapshots() {
  for (const auto &root : recordedRoots_) {
    Job job;
    job.root = root.first;
    postJob(std::move(job));
  }
  nextSnapshots_ = std::chrono::steady_clock::now() + limits_.snapshotEvery;
}

const Volume *EventStore::volumeFor(dev_t device) {
  const dev_t key = static_cast<uint32_t>(device);
  auto found = volumeCache_.find(key);
  if (found == volumeCache_.end()) {
    std::optional<Volume> volume = volumeOf(device, mountTable_);
    // A file system mounted since the table was read.
    if (!volume) {
      mountTable_ = mounts();
      volume = volumeOf(device, mountTable_);
    }
    found = volumeCache_.emplace(key, std::move(volume)).first;
  }
  return found->second ? &*found->second : nullptr;
}

// ---- The worker ----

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
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (job.kind == Job::kSnapshot) {
      takeSnapshot(job.root);
      for (const std::function<void()> &taken : job.taken) taken();
      continue;
    }
    runPlanJob(job);
  }
}

void EventStore::runPlanJob(Job &job) {
  const std::shared_ptr<ReplayRequest> request = job.cursor ? job.cursor->request : job.request;
  const FSEventStreamEventId upTo = job.cursor ? job.cursor->upTo : job.upTo;
  ReplayPlan result{upTo, {}, nullptr};
  try {
    result = job.cursor ? readPage(std::move(job.cursor)) : plan(request, upTo, job.broken);
  } catch (const std::exception &error) {
    logLine("event store: no replay could be planned (%s); every root is rescanned", error.what());
    result = {upTo, {}, nullptr};
    for (const std::string &root : request->roots)
      result.events.push_back({root, kDropped, std::min(request->since + 1, upTo), 0});
  }
  job.done(std::move(result));
}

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

ReplayPlan EventStore::plan(const std::shared_ptr<ReplayRequest> &shared, FSEventStreamEventId upTo,
                            const std::map<std::string, std::set<int64_t>> &broken) {
  const ReplayRequest &request = *shared;
  auto cursor = std::make_shared<ReplayCursor>();
  cursor->request = shared;
  cursor->upTo = upTo;
  if (request.since >= upTo) return {upTo, {}, nullptr};
  // What stands for time nobody recorded: rescans, then differences.
  std::vector<ReplayEvent> rescans, differences;
  // History unknown from `since` on.
  const FSEventStreamEventId unknownFrom = request.since + 1;
  const std::vector<Mount> table = mounts();
  for (const std::string &root : outermost(request.roots)) {
    if (!on()) {
      rescans.push_back({root, kRescan, unknownFrom, 0});
      continue;
    }
    for (const RootPiece &piece : rootPieces(root, table)) {
      std::optional<Volume> volume = volumeOf(piece.device, table);
      if (!volume) continue;
      try {
        auto brokenHere = broken.find(volume->identity);
        planPiece(piece, *volume, request, upTo, brokenHere != broken.end() ? brokenHere->second : std::set<int64_t>(),
                  *cursor, rescans, differences);
      } catch (const std::exception &error) {
        unreadable(*volume, piece.path, error);
        rescans.push_back({piece.path, kDropped, unknownFrom, 0});
      }
    }
  }
  std::stable_sort(differences.begin(), differences.end(),
                   [](const ReplayEvent &a, const ReplayEvent &b) { return a.id < b.id; });
  rescans.insert(rescans.end(), std::make_move_iterator(differences.begin()),
                 std::make_move_iterator(differences.end()));
  std::stable_sort(rescans.begin(), rescans.end(),
                   [](const ReplayEvent &a, const ReplayEvent &b) { return a.id < b.id; });
  cursor->standIns.assign(std::make_move_iterator(rescans.begin()), std::make_move_iterator(rescans.end()));
  return readPage(std::move(cursor));
}

void EventStore::unreadable(const Volume &volume, const std::string &path, const std::exception &error) {
  logLine("event store %s cannot be read (%s): %s is rescanned", storeFileFor(*folder_, volume.identity).c_str(),
          error.what(), path.c_str());
  auto *sqlite = dynamic_cast<const SqliteError *>(&error);
  if (sqlite && sqlite->damaged() && workerStores_[volume.identity]) {
    workerStores_[volume.identity]->setAside();
    workerStores_.erase(volume.identity);
  }
}

// Each piece is read up to kPageEvents events on; the page reaches as far as the piece that got
// least far, so that what it gives comes before everything of the next page.
ReplayPlan EventStore::readPage(std::shared_ptr<ReplayCursor> cursor) {
  const FSEventStreamEventId upTo = cursor->upTo;
  FSEventStreamEventId through = upTo;
  std::vector<std::vector<StoredEvent>> rows(cursor->pieces.size());
  for (size_t i = 0; i < cursor->pieces.size(); ++i) {
    ReplayCursor::Piece &piece = cursor->pieces[i];
    if (piece.readThrough >= upTo) continue;
    try {
      DeviceStore &store = workerStore(piece.volume);
      // The store let events go since the last page (its cap, a purge): those not read yet are lost.
      const FSEventStreamEventId dropped = store.droppedThrough();
      if (dropped > piece.droppedThrough && dropped > piece.readThrough)
        addStandIn(*cursor, {piece.path, kDropped, piece.readThrough + 1, 0});
      piece.droppedThrough = dropped;
      rows[i] = store.eventsUnder(piece.root, {piece.readThrough, upTo}, kPageEvents);
      if (rows[i].size() == kPageEvents) through = std::min(through, rows[i].back().id);
    } catch (const std::exception &error) {
      unreadable(piece.volume, piece.path, error);
      addStandIn(*cursor, {piece.path, kDropped, piece.readThrough + 1, 0});
      piece.readThrough = upTo;
    }
  }
  ReplayPlan page{upTo, {}, nullptr};
  while (!cursor->standIns.empty() && cursor->standIns.front().id <= through) {
    page.events.push_back(std::move(cursor->standIns.front()));
    cursor->standIns.pop_front();
  }
  for (size_t i = 0; i < cursor->pieces.size(); ++i) {
    ReplayCursor::Piece &piece = cursor->pieces[i];
    for (const StoredEvent &event : rows[i]) {
      if (event.id > through) break;
      if (piece.duplicates.keep(event) && !excluded(event.path, piece.exclusions))
        page.events.push_back({rebase(event.path, piece.root, piece.path), event.flags, event.id, event.inode});
    }
    piece.readThrough = std::max(piece.readThrough, through);
  }
  std::stable_sort(page.events.begin(), page.events.end(),
                   [](const ReplayEvent &a, const ReplayEvent &b) { return a.id < b.id; });
  if (through < upTo) page.rest = std::move(cursor);
  return page;
}

void EventStore::planPiece(const RootPiece &piece, const Volume &volume, const ReplayRequest &request,
                           FSEventStreamEventId upTo, const std::set<int64_t> &broken, ReplayCursor &cursor,
                           std::vector<ReplayEvent> &rescans, std::vector<ReplayEvent> &differences) {
  const std::optional<std::string> root = volumePath(volume, piece.path);
  if (!root) return;
  const std::vector<std::string> exclusions = exclusionsIn(piece, *root, request.exclusions);
  DeviceStore &store = workerStore(volume);
  const IdRange wanted{request.since, upTo};

  // Its stored events are read a page at a time, from `since` on; a file system mounted twice
  // under the roots at the same folder gives them once.
  const bool again = std::any_of(cursor.pieces.begin(), cursor.pieces.end(), [&](const ReplayCursor::Piece &p) {
    return p.volume.identity == volume.identity && p.root == *root;
  });
  if (!again)
    cursor.pieces.push_back({volume, piece.path, *root, exclusions, request.since, store.droppedThrough(), {}});

  // A period of a process that still runs and still says so reaches to now; one that was
  // killed ends at its last mark.
  const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
  std::vector<IdRange> covered;
  for (const RecordingRow &row : store.recordings()) {
    const bool running = !row.ended && !broken.count(row.row) && now - row.lastTime < kStaleAfter &&
                         RecorderSession::running(row.pid, row.boot, row.startTicks);
    const RecordingPeriod period{row.root, row.exclusions, {row.startAfter, running ? upTo : row.lastId}};
    if (periodCovers(period, *root, exclusions)) covered.push_back(period.ids);
  }
  std::vector<IdRange> gaps = uncoveredRanges(wanted, covered);
  const bool dropped = request.since < std::min(store.droppedThrough(), upTo);
  if (gaps.empty() && !dropped) return;

  // Whatever happened since a snapshot taken before the first gap shows as a difference, at
  // the start of that gap.
  const FSEventStreamEventId firstGap = dropped ? request.since : gaps.front().after;
  const FSEventStreamEventId standIn = firstGap + 1;
  std::optional<SnapshotRow> snapshot = store.newestSnapshot(*root, firstGap);
  if (!snapshot) {
    const bool lost = dropped || store.snapshotsDroppedThrough() != 0;
    rescans.push_back({piece.path, lost ? kDropped : kRescan, standIn, 0});
    return;
  }
  const std::vector<TreeEntry> before = store.snapshotEntries(snapshot->row, *root);
  // Each difference an id of its own, one after the other (a rename's halves too, as live), as
  // far as the time nobody recorded has ids; beyond, the rest share its last.
  const FSEventStreamEventId lastStandIn =
      std::max(standIn, dropped ? std::min(store.droppedThrough(), upTo) : gaps.front().upTo);
  FSEventStreamEventId next = standIn;
  for (const TreeChange &change : diffTrees(before, walkTree(piece.path, *root))) {
    std::string path = rebase(change.path, *root, piece.path);
    // The store's own files, where its folder is in the tree, are no news.
    if (excluded(change.path, exclusions) || isStoreFile(*folder_, path)) continue;
    differences.push_back({std::move(path), change.flags, next, change.inode});
    next = std::min(next + 1, lastStandIn);
  }
}

}  // namespace fsevents
