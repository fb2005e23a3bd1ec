// The events this process has seen, a bounded ring per device: for history replay, the time
// query and purges. Each device's store also has the UUID that names it.
#ifndef FSEVENTS_STANDIN_JOURNAL_H
#define FSEVENTS_STANDIN_JOURNAL_H

#include <CoreServices/FSEvents.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "testable.h"

namespace fsevents {

struct JournalEntry {
  FSEventStreamEventId id;
  CFAbsoluteTime time;
  std::string path;
  FSEventStreamEventFlags flags;
  uint64_t inode;
};

class FSEVENTS_TESTABLE Journal {
 public:
  static Journal &instance();
  explicit Journal(size_t entriesPerDevice);

  void record(dev_t device, FSEventStreamEventId id, CFAbsoluteTime time, std::string_view path,
              FSEventStreamEventFlags flags, uint64_t inode);
  // Entries with an id above `after`, on any device, in id order, whose path `wanted` accepts.
  std::vector<JournalEntry> since(FSEventStreamEventId after,
                                  const std::function<bool(const std::string &)> &wanted) const;
  // Whether the device's ring let go of entries above `after`, for room or by a purge.
  bool lostSince(dev_t device, FSEventStreamEventId after) const;
  // The last id on the device before `time`; 0 when the journal holds nothing that early.
  FSEventStreamEventId lastIdBefore(dev_t device, CFAbsoluteTime time) const;
  // Drops the device's entries up to `upTo`; the store gets a new UUID.
  void purge(dev_t device, FSEventStreamEventId upTo);
  // The store's UUID, made on first use.
  CFUUIDBytes uuid(dev_t device);

 private:
  // A ring of entries, oldest first from `oldest`: a slot is reused in place, its path keeping
  // its storage, so that recording a change allocates nothing once the ring is full.
  struct Store {
    std::vector<JournalEntry> ring;
    size_t oldest = 0;
    size_t count = 0;
    // The newest entry let go of: what is known of the time before the ring.
    FSEventStreamEventId evictedId = 0;
    CFAbsoluteTime evictedTime = 0;
    FSEventStreamEventId purgedThrough = 0;
    bool hasUuid = false;
    CFUUIDBytes uuid{};

    const JournalEntry &at(size_t index) const { return ring[(oldest + index) % ring.size()]; }
    // The slot for a newer entry than all, the oldest one's when the ring holds `capacity`.
    JournalEntry &slotForNewest(size_t capacity);
    void dropOldest();
  };
  // Devices as the callers name them: only the low 32 bits count.
  static uint32_t key(dev_t device) { return static_cast<uint32_t>(device); }

  const size_t entriesPerDevice_;
  mutable std::mutex mutex_;
  std::unordered_map<uint32_t, Store> stores_;
};

}  // namespace fsevents

#endif
