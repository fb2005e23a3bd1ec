// The event store as a user sees it on disk: where it is, how big it is, and emptying it.
#ifndef FSEVENTS_WATCH_STORE_FILES_H
#define FSEVENTS_WATCH_STORE_FILES_H

#include <cstdio>
#include <optional>
#include <string>

namespace watch {

// The store's folder by the service's own rules; nothing when the store is off or has no place.
std::optional<std::string> storeFolder();
// One line: the folder, or why there is none ("off (FSEVENTS_STORE=off)").
std::string storeSummary();
// --store-info: the folder, each of its files with its size, and the total. Returns the exit status.
int printStoreInfo(std::FILE *out);
// --store-empty: removes the store's files, each only while no other process has it open (a
// running watcher keeps its history). Throws WatchFailure for a file in use or not removed.
int emptyStore(std::FILE *out);

}  // namespace watch

#endif
