// Which plug-in library to load, and loading it through the host runtime as the development
// environment does: dlopen, REALPluginMain, class registration.
#ifndef FSEVENTS_WATCH_PLUGIN_LOADING_H
#define FSEVENTS_WATCH_PLUGIN_LOADING_H

#include <optional>
#include <string>

#include "host/class_info.h"

namespace watch {

// The one named on the command line, else the one FSEVENTS_PLUGIN names (`environment`, null when
// unset; empty counts as unset), else the one built beside this program.
std::string choosePluginPath(const std::optional<std::string> &option, const char *environment,
                             const std::string &builtDefault);

// How the host's reference ledger treats a released handle: described and its memory held back,
// so that a late release is named (in tests), or let go at once (a run of the tool, which would
// pay a description for every string the plug-in gives up).
enum class ReleasedHandles { kHeldBack, kLetGo };

// The class FSEventsTQW as the library registered it. Throws host::LoadError when the library
// cannot be loaded or has no REALPluginMain, WatchFailure when it registered no such class.
const host::ClassInfo &loadWatcherClass(const std::string &path, ReleasedHandles released = ReleasedHandles::kHeldBack);

}  // namespace watch

#endif
