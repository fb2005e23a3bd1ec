// The event id counter shared by every process that uses one store folder: a word in a file of
// the folder, mapped into each process, that each raises and takes ids from atomically. One
// counter for all of them means that an id taken later, by any process, is always larger, so a
// client resuming from one process's id gets every later change, whichever process recorded it.
// The file lies in the private store folder and is checked like the stores (the user's, 0600, no
// link), so no other user can read or move the ids; taking an id is a memory operation on a
// mapped page and never waits for the disk.
#ifndef FSEVENTS_STANDIN_STORE_SHARED_IDS_H
#define FSEVENTS_STANDIN_STORE_SHARED_IDS_H

#include <CoreServices/FSEvents.h>
#include <sys/types.h>

#include <atomic>
#include <string>

#include "testable.h"

namespace fsevents {

// Far above any id a clock gives (2^62 microseconds are 146,000 years), far below what a store
// holds (2^63).
constexpr FSEventStreamEventId kMostSharedId = 1ULL << 62;

class FSEVENTS_TESTABLE SharedIds {
 public:
  // Maps the counter of the store folder, making it at 0 when no process has it yet; the caller
  // raises it. Throws (StoreRefused or std::runtime_error) when it cannot be shared.
  explicit SharedIds(const std::string &storeFolder);
  ~SharedIds();
  SharedIds(const SharedIds &) = delete;
  SharedIds &operator=(const SharedIds &) = delete;

  std::atomic<FSEventStreamEventId> &counter() { return *counter_; }
  // Whether the folder's counter file is still the one mapped (someone may have removed it, and
  // a process started since then counts apart).
  bool stillShared() const;
  // The folder's counter file.
  static std::string fileFor(const std::string &storeFolder);

 private:
  std::string file_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::atomic<FSEventStreamEventId> *counter_ = nullptr;
};

}  // namespace fsevents

#endif
