/*
 * Keeps a bounded history of events in memory for each device, and answers which came after an id
 * or before a time. Entries stay in the order they were recorded; the marks left by eviction and
 * purging tell whether a replay would miss some. One mutex guards all the stores.
 */
#include "journal.h"

#include <algorithm>

namespace fsevents {
namespace {

// Enough for a busy minute of a large tree; a restart or replay that reaches past it gets a
// MustScanSubDirs instead.
constexpr size_t kEntriesPerDevice = 32768;

CFUUIDBytes freshUuid() {
  CFUUIDRef uuid = CFUUIDCreate(nullptr);
  CFUUIDBytes bytes = CFUUIDGetUUIDBytes(uuid);
  CFRelease(uuid);
  return bytes;
}

}  // namespace

Journal &Journal::instance() {
  static Journal &journal = *new Journal(kEntriesPerDevice);
  return journal;
}

Journal::Journal(size_t entriesPerDevice) : entriesPerDevice_(entriesPerDevice) {}

void Journal::record(dev_t device, JournalEntry entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  Store &store = stores_[key(device)];
  // A purge may have come between a change's id and its recording.
  if (entry.id <= store.purgedThrough) return;
  store.entries.push_back(std::move(entry));
  // One entry is added at a time, so one pop restores the bound. With a limit of 2, recording ids
  // 5, 6 and 7 drops 5: lostSince is then true for 4 and false for 5.
  if (store.entries.size() > entriesPerDevice_) {
    store.evictedId = store.entries.front().id;
    store.evictedTime = store.entries.front().time;
    store.entries.pop_front();
  }
}

// The filter runs with the mutex held, so it must not call back into the journal.
std::vector<JournalEntry> Journal::since(FSEventStreamEventId after,
                                         const std::function<bool(const std::string &)> &wanted) const {
  std::vector<JournalEntry> result;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &store : stores_)
    for (const JournalEntry &entry : store.second.entries)
      if (entry.id > after && wanted(entry.path)) result.push_back(entry);
  // The stores are walked one after another, so ids of different devices are in order only after
  // this sort.
  std::sort(result.begin(), result.end(), [](const JournalEntry &a, const JournalEntry &b) { return a.id < b.id; });
  return result;
}

bool Journal::lostSince(dev_t device, FSEventStreamEventId after) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto store = stores_.find(key(device));
  return store != stores_.end() && (store->second.evictedId > after || store->second.purgedThrough > after);
}

FSEventStreamEventId Journal::lastIdBefore(dev_t device, CFAbsoluteTime time) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = stores_.find(key(device));
  if (found == stores_.end()) return 0;
  const Store &store = found->second;
  // With id 5 evicted at time 10 and ids 6 and 7 held at times 12 and 15, time 13 gives 6, time 11
  // gives 5 and time 10 gives 0.
  FSEventStreamEventId last = store.evictedId != 0 && store.evictedTime < time ? store.evictedId : 0;
  for (const JournalEntry &entry : store.entries) {
    // Stopping here relies on entries being recorded in time order.
    if (entry.time >= time) break;
    last = entry.id;
  }
  return last;
}

void Journal::purge(dev_t device, FSEventStreamEventId upTo) {
  std::lock_guard<std::mutex> lock(mutex_);
  Store &store = stores_[key(device)];
  // Gone as surely as if let go of for room: a replay from before it is told to rescan.
  while (!store.entries.empty() && store.entries.front().id <= upTo) {
    store.evictedId = store.entries.front().id;
    store.evictedTime = store.entries.front().time;
    store.entries.pop_front();
  }
  // A later purge up to a lower id must not move the mark back.
  store.purgedThrough = std::max(store.purgedThrough, upTo);
  store.uuid = freshUuid();
  store.hasUuid = true;
}

CFUUIDBytes Journal::uuid(dev_t device) {
  std::lock_guard<std::mutex> lock(mutex_);
  Store &store = stores_[key(device)];
  if (!store.hasUuid) {
    store.uuid = freshUuid();
    store.hasUuid = true;
  }
  return store.uuid;
}

}  // namespace fsevents
