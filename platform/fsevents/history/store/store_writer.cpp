// The store's writer: takes what the service thread handed over and writes it in batches, one
// transaction per file system per batch.
#include <algorithm>

#include "event_ids.h"
#include "event_store_items.h"
#include "log_line.h"
#include "store_ids.h"
#include "store_location.h"

namespace fsevents {
namespace {

// How often the writer tells the store this process still records when nothing else happens.
constexpr std::chrono::seconds kTouchEvery{2};

// Root "/a" with the exclusion "/a/b" gives "/a\n/a/b". The order of exclusions counts, so a begin
// and its end must list them alike.
std::string keyOf(const std::string &root, const std::vector<std::string> &exclusions) {
  std::string key = root;
  for (const std::string &excludedPath : exclusions) key += '\n' + excludedPath;
  return key;
}

}  // namespace

// Each round waits for items, gives others a moment to join them, swaps the queue out under the
// lock and writes it without the lock. Once stopped with an empty queue, it leaves the loop and
// closes the open periods.
void EventStore::writerLoop() {
  mountTable_ = mounts();
  nextSnapshots_ = std::chrono::steady_clock::now() + limits_.snapshotEvery;
  // Swapped with the queue each time, so that neither has to grow again (a flood fills a few MB).
  std::vector<Item> batch;
  for (;;) {
    batch.clear();
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      // A wake with nothing queued still goes through process() with an empty batch, and that is
      // how open recordings get marked while nothing changes.
      const auto wakeAt = std::min(nextSnapshots_, std::chrono::steady_clock::now() + kTouchEvery);
      queueReady_.wait_until(lock, wakeAt, [&] { return stopping_ || !queue_.empty(); });
      // After the first item, waits up to kGather for more, so that a burst shares one
      // transaction; a stop, an urgent item or kGatherChanges queued changes cuts this short.
      if (!queue_.empty())
        queueReady_.wait_for(lock, kGather, [&] { return stopping_ || urgent_ || queuedChanges_ >= kGatherChanges; });
      urgent_ = false;
      queueLoss();
      // A stop with items left does one more round for them, and the next pass ends the loop.
      if (stopping_ && queue_.empty()) break;
      batch.swap(queue_);
      queuedChanges_ = 0;
    }
    // Runs without queueMutex_, so threads that queue items do not wait for the disk, and
    // takeFlush() can lock it itself.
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
    case Item::kChanges:
      takeChanges(item);
      break;
    case Item::kBegin:
    case Item::kEnd:
      takeRecordingChange(item);
      break;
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
      // Must follow cutPeriods(), which ends the open periods at the old mark_. With mark_ 100 and
      // a loss up to 250, they end at 100 and new ones start after 250.
      mark_ = std::max(mark_, item.id);
      break;
    case Item::kPlan:
      takePlan(item);
      break;
    case Item::kFlush:
      takeFlush(item);
      break;
    case Item::kRemount:
      mountTable_ = mounts();
      // The cached volumes, and the misses, were found in the old mount table.
      volumeCache_.clear();
      break;
  }
}

void EventStore::takeChanges(const Item &item) {
  const Changes &changes = item.details->changes;
  for (const Changes::Entry &entry : changes.entries) {
    const Volume *volume = volumeFor(entry.device);
    // All paths of an item lie in one string, and each entry names its slice. An entry without a
    // volume, or without a path on it, is dropped.
    std::optional<std::string> path =
        volume ? volumePath(*volume, changes.paths.substr(entry.offset, entry.size)) : std::nullopt;
    if (path)
      volumes_[volume->identity].events.push_back(
          {entry.id, entry.time, std::move(*path), entry.flags, entry.inode, session_.id});
  }
  // Rises past dropped entries too: they have been dealt with, and periods are marked up to here.
  mark_ = std::max(mark_, item.id);
}

void EventStore::takeRecordingChange(const Item &item) {
  mark_ = std::max(mark_, item.id);
  const bool begin = item.kind == Item::kBegin;
  const Item::Details &details = *item.details;
  // Counts the recordings of each root; at zero the root is erased, and scheduleSnapshots() no
  // longer asks for it.
  if (begin)
    ++recordedRoots_[details.root];
  else if (--recordedRoots_[details.root] <= 0)
    recordedRoots_.erase(details.root);
  // A root can span several file systems, and each piece gets its own period in that file system's
  // store.
  for (const RootPiece &piece : rootPieces(details.root, mountTable_)) {
    const Volume *volume = volumeFor(piece.device);
    std::optional<std::string> root = volume ? volumePath(*volume, piece.path) : std::nullopt;
    if (!root) continue;
    Recording recording;
    recording.root = *root;
    recording.exclusions = exclusionsIn(piece, *root, details.exclusions);
    VolumeState &state = volumes_[volume->identity];
    if (begin)
      beginPeriod(state, std::move(recording), item.id);
    else
      endPeriod(state, recording, item.id);
  }
}

void EventStore::beginPeriod(VolumeState &state, Recording recording, FSEventStreamEventId startAfter) {
  Recording &open = state.recordings[keyOf(recording.root, recording.exclusions)];
  // Recordings with the same key share one period. If one begins at 100 and another at 120, the
  // period still starts after 100.
  if (open.users++ != 0) return;
  open.startAfter = startAfter;
  open.root = std::move(recording.root);
  open.exclusions = std::move(recording.exclusions);
}

void EventStore::endPeriod(VolumeState &state, const Recording &recording, FSEventStreamEventId endAt) {
  auto found = state.recordings.find(keyOf(recording.root, recording.exclusions));
  // Only the last user ends the period; an end whose key is not open is ignored.
  if (found == state.recordings.end() || --found->second.users > 0) return;
  found->second.endAt = endAt;
  // The row moves along, so commit() closes the row already in the store.
  state.ended.push_back(std::move(found->second));
  state.recordings.erase(found);
}

void EventStore::takePlan(Item &item) {
  // The planner reads the store files, so what was queued before the request has to be written
  // first.
  commitPending();
  Job job;
  job.kind = Job::kPlan;
  job.upTo = item.id;
  job.request = item.details->request;
  job.done = std::move(item.details->done);
  // Orphans still listed after the commit are rows whose end could not be written; the planner
  // gets them by volume identity.
  for (const auto &volume : volumes_)
    job.broken[volume.first].insert(volume.second.orphans.begin(), volume.second.orphans.end());
  postJob(std::move(job));
}

void EventStore::takeFlush(Item &item) {
  commitPending();
  if (item.details->written) {
    item.details->written();
    return;
  }
  // The ticket changes under the lock its waiters use, so none can miss the notification between
  // its test and its wait.
  std::lock_guard<std::mutex> lock(queueMutex_);
  flushedTicket_ = item.details->ticket;
  flushed_.notify_all();
}

void EventStore::cutPeriods(FSEventStreamEventId restartAfter) {
  for (auto &volume : volumes_)
    for (auto &entry : volume.second.recordings) {
      // A copy, because the recording goes on with the same root, exclusions and users. The copy
      // keeps the row and closes it; row 0 makes commit() begin a new one.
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

// An open recording is reason enough to commit even without events, as its mark has to advance.
// Each volume commits apart, so a failure in one does not hold back the others.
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
    // New row numbers wait here until the commit succeeds; set earlier, a failed transaction would
    // leave recordings pointing at rows that were never kept.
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
      // Row 0 here is a period that began and ended before any commit gave it a row, so it is
      // begun and ended in this one transaction.
      const int64_t row = recording.row != 0 ? recording.row
                                             : store.beginRecording(session_, recording.root, recording.exclusions,
                                                                    recording.startAfter, now);
      store.endRecording(row, recording.endAt);
    }
    // Nobody knows how far these rows were complete, so they are closed without an end id.
    for (int64_t row : state.orphans) store.endRecording(row, std::nullopt);
    store.applyCap(limits_.eventsPerStore, limits_.bytesPerStore);
    transaction.commit();
    // The commit may have gone into a file that no longer has the store's name. Thrown as damage,
    // it makes failed() drop the store and forget its row numbers, which mean nothing in the new
    // file.
    if (!store.stillTheFile()) throw SqliteError::damage("the file was set aside while this batch was written");
    for (const auto &row : rows) state.recordings[row.first].row = row.second;
    // A small write may fit where changes did not: writing is back once changes are kept again.
    if (state.failing && !state.events.empty()) {
      logLine("event store %s/%s.sqlite: writing again; %zu changes were not kept meanwhile", folder_->c_str(),
              identity.c_str(), state.lost);
      state.failing = false;
      state.lost = 0;
    }
    // Cleared only after success; on an error failed() decides what is counted, kept or dropped.
    state.events.clear();
    state.ended.clear();
    state.orphans.clear();
  } catch (const SqliteError &error) {
    failed(identity, state, error, error.damaged());
  } catch (const std::exception &error) {
    failed(identity, state, error, false);
  }
}

// Drops the batch's events, so memory does not grow while the disk fails, and restarts the periods
// so that none claims the lost changes. With row 7 open and mark_ 300, an undamaged store gets 7
// as an orphan and a new period after 300.
void EventStore::failed(const std::string &identity, VolumeState &state, const std::exception &error, bool damaged) {
  // Logged at the first failure only; commit() resets the flag when changes are kept again.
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
    // These rows were in the file just set aside.
    state.orphans.clear();
  }
  // The rows this process had keep what was committed; new periods begin after this batch.
  for (auto &entry : state.recordings) {
    if (entry.second.row != 0 && !damaged) state.orphans.push_back(entry.second.row);
    entry.second.row = 0;
    entry.second.startAfter = mark_;
  }
  // An ended period without a row left nothing in the store, so there is nothing to close.
  for (const Recording &recording : state.ended)
    if (recording.row != 0 && !damaged) state.orphans.push_back(recording.row);
  state.ended.clear();
}

void EventStore::endAll() {
  // Ids may have been issued since the last item; the periods reach up to the later of the two.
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

// postJob() merges a request with one still waiting, so a slow worker does not pile up walks of
// the same root.
void EventStore::scheduleSnapshots() {
  for (const auto &root : recordedRoots_) {
    Job job;
    job.root = root.first;
    postJob(std::move(job));
  }
  // Counted from now, so rounds missed during a long write are not made up.
  nextSnapshots_ = std::chrono::steady_clock::now() + limits_.snapshotEvery;
}

// A miss rereads the mount table once, and its outcome is cached even when empty, so an unknown
// device costs one reread until the next kRemount. The pointer leads into volumeCache_ and must
// not be kept across that item.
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

}  // namespace fsevents
