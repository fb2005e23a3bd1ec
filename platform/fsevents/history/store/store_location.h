// Where the event stores live: $FSEVENTS_STORE ("off" turns them off), else
// $XDG_STATE_HOME/fsevents, else ~/.local/state/fsevents.
#ifndef FSEVENTS_STANDIN_STORE_LOCATION_H
#define FSEVENTS_STANDIN_STORE_LOCATION_H

#include <cstdint>
#include <optional>
#include <string>

#include "testable.h"

namespace fsevents {

// Logs the line unless this process logged it already: a store decision is told once, not for
// every stream and question that makes it again.
void tellOnce(const std::string &line);
// The folder from the environment; nothing when the store is off or no home is known.
FSEVENTS_TESTABLE std::optional<std::string> storeFolderFromEnvironment();
// Makes the folder and any missing folders above it, each private to the user (0700).
// False, with errno set, when it cannot.
FSEVENTS_TESTABLE bool makePrivateFolder(const std::string &folder);
// The folder, canonical and made when missing; nothing (with a log line that says so) when it
// cannot be made, and history then does not outlive the process.
FSEVENTS_TESTABLE std::optional<std::string> usableStoreFolder(const std::optional<std::string> &folder);
// Whether the path is one of the files the store keeps in the folder: its own writing.
FSEVENTS_TESTABLE bool isStoreFile(const std::string &folder, const std::string &path);
// The most a store file may hold: $FSEVENTS_STORE_MAX_MB megabytes (a whole number from 1),
// else kDefaultStoreMegabytes; a value that is not one is told once and the default used.
constexpr uint64_t kDefaultStoreMegabytes = 64;
FSEVENTS_TESTABLE uint64_t storeBytesFromEnvironment();
// The file of a file system's store in the folder.
std::string storeFileFor(const std::string &folder, const std::string &identity);

}  // namespace fsevents

#endif
