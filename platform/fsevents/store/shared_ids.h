// The event id counter shared by every process that uses one store folder: a word in shared
// memory that each process raises and takes ids from atomically. One counter for all of them
// means that an id taken later, by any process, is always larger, so a client resuming from
// one process's id gets every later change, whichever process recorded it. Shared memory (not
// a file in the store folder) because taking an id must never wait for a disk.
#ifndef FSEVENTS_STANDIN_STORE_SHARED_IDS_H
#define FSEVENTS_STANDIN_STORE_SHARED_IDS_H

#include <CoreServices/FSEvents.h>

#include <atomic>
#include <string>

#include "testable.h"

namespace fsevents {

class FSEVENTS_TESTABLE SharedIds {
 public:
  // Maps the counter of the store folder, creating it at 0 when no process has it yet (after a
  // boot); the caller raises it. Throws when shared memory cannot be had.
  explicit SharedIds(const std::string &storeFolder);
  ~SharedIds();
  SharedIds(const SharedIds &) = delete;
  SharedIds &operator=(const SharedIds &) = delete;

  std::atomic<FSEventStreamEventId> &counter() { return *counter_; }
  // The shared-memory name of the folder's counter (a reboot removes it; so can a test).
  static std::string nameFor(const std::string &storeFolder);

 private:
  std::atomic<FSEventStreamEventId> *counter_ = nullptr;
};

}  // namespace fsevents

#endif
