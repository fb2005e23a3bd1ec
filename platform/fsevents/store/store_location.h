// Where the event stores live: $FSEVENTS_STORE ("off" turns them off), else
// $XDG_STATE_HOME/fsevents, else ~/.local/state/fsevents.
#ifndef FSEVENTS_STANDIN_STORE_LOCATION_H
#define FSEVENTS_STANDIN_STORE_LOCATION_H

#include <optional>
#include <string>

#include "testable.h"

namespace fsevents {

// The folder from the environment; nothing when the store is off or no home is known.
FSEVENTS_TESTABLE std::optional<std::string> storeFolderFromEnvironment();
// Makes the folder and any missing folders above it, each private to the user (0700).
// False, with errno set, when it cannot.
FSEVENTS_TESTABLE bool makePrivateFolder(const std::string &folder);

}  // namespace fsevents

#endif
