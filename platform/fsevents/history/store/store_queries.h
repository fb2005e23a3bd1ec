// The class-level questions answered from a store folder, on the caller's thread: from what is
// written, so a running writer's last batch may not count yet (the answers may be a little early).
#ifndef FSEVENTS_STANDIN_STORE_STORE_QUERIES_H
#define FSEVENTS_STANDIN_STORE_STORE_QUERIES_H

#include <CoreServices/FSEvents.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "device_store.h"
#include "testable.h"

namespace fsevents {

// The UUID of the device's store, made with the store on first use; nothing when no mounted
// file system has the device, or it keeps no history (proc, sysfs, ...), or the store cannot be had.
FSEVENTS_TESTABLE std::optional<StoreUuid> storeUuid(const std::string &folder, dev_t device);
// The last id stored for the device before `time`; 0 when none is known.
FSEVENTS_TESTABLE FSEventStreamEventId storeLastIdBefore(const std::string &folder, dev_t device, CFAbsoluteTime time);
// Drops the device's history up to `upTo`; its store gets a new UUID. The caller checks that
// the user may.
FSEVENTS_TESTABLE bool purgeStore(const std::string &folder, dev_t device, FSEventStreamEventId upTo);

}  // namespace fsevents

#endif
