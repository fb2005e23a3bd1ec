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

JournalEntry &Journal::Store::slotForNewest(size_t capacity) {
  // Full: the oldest entry's slot, which is the one after the newest.
  if (count == capacity) dropOldest();
  if (count < ring.size()) return ring[(oldest + count++) % ring.size()];
  // Grown only while it is in order from the first slot, which a purge may have undone.
  std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(oldest), ring.end());
  oldest = 0;
  ++count;
  return ring.emplace_back();
}

void Journal::Store::dropOldest() {
  evictedId = ring[oldest].id;
  evictedTime = ring[oldest].time;
  oldest = (oldest + 1) % ring.size();
  --count;
}

void Journal::record(dev_t device, FSEventStreamEventId id, CFAbsoluteTime time, std::string_view path,
                     FSEventStreamEventFlags flags, uint64_t inode) {
  std::lock_guard<std::mutex> lock(mutex_);
  Store &store = stores_[key(device)];
  // A purge may have come between a change's id and its recording.
  if (id <= store.purgedThrough) return;
  JournalEntry &slot = store.slotForNewest(entriesPerDevice_);
  slot.id = id;
  slot.time = time;
  slot.path.assign(path);
  slot.flags = flags;
  slot.inode = inode;
}

std::vector<JournalEntry> Journal::since(FSEventStreamEventId after,
                                         const std::function<bool(const std::string &)> &wanted) const {
  std::vector<JournalEntry> result;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &device : stores_)
    for (size_t index = 0; index < device.second.count; ++index) {
      const JournalEntry &entry = device.second.at(index);
      if (entry.id > after && wanted(entry.path)) result.push_back(entry);
    }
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
  FSEventStreamEventId last = store.evictedId != 0 && store.evictedTime < time ? store.evictedId : 0;
  for (size_t index = 0; index < store.count; ++index) {
    if (store.at(index).time >= time) break;
    last = store.at(index).id;
  }
  return last;
}

void Journal::purge(dev_t device, FSEventStreamEventId upTo) {
  std::lock_guard<std::mutex> lock(mutex_);
  Store &store = stores_[key(device)];
  // Gone as surely as if let go of for room: a replay from before it is told to rescan.
  while (store.count > 0 && store.at(0).id <= upTo) store.dropOldest();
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
