// Event ids that rise across processes: the counter shared by every process that uses one store
// folder, raised above every id the folder's stores hold.
#ifndef FSEVENTS_STANDIN_STORE_STORE_IDS_H
#define FSEVENTS_STANDIN_STORE_STORE_IDS_H

#include <string>

#include "testable.h"

namespace fsevents {

// From now on this process takes its ids from the folder's shared counter (mapped once, kept for
// the life of the process), raised above every id the folder's stores hold and every id issued
// so far. Call it only while no other thread issues ids.
FSEVENTS_TESTABLE void useStoreEventIds(const std::string &folder);
// Whether the process takes its ids from the folder's counter already.
bool usesStoreEventIds(const std::string &folder);

}  // namespace fsevents

#endif
