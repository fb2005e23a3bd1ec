// Event ids that rise across processes: the counter shared by every process that uses one store
// folder, raised above every id the folder's stores hold.
#ifndef FSEVENTS_STANDIN_STORE_STORE_IDS_H
#define FSEVENTS_STANDIN_STORE_STORE_IDS_H

#include <string>

#include "testable.h"

namespace fsevents {

// From now on this process takes its ids from the folder's shared counter (mapped once, kept for
// the life of the process), raised above every id the folder's stores hold and every id issued
// so far. Call it only while no other thread issues ids. False (with a log line) when the counter
// cannot be shared: the store must then be off, for a counter of the process's own would not
// keep ids rising across the folder's recorders.
FSEVENTS_TESTABLE bool useStoreEventIds(const std::string &folder);
// Whether the folder's counter file is still the one this process maps: false once someone
// removed or replaced it, from when on a process that starts counts apart.
FSEVENTS_TESTABLE bool storeEventIdsStillShared(const std::string &folder);
// Whether the process takes its ids from the folder's counter already.
bool usesStoreEventIds(const std::string &folder);

}  // namespace fsevents

#endif
