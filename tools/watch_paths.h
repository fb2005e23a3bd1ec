// The folders to hand to the class: absolute, with symbolic links resolved, as events report them;
// each one checked first, so that a watch that could see nothing is refused with its one cause
// instead of starting.
#ifndef FSEVENTS_WATCH_WATCH_PATHS_H
#define FSEVENTS_WATCH_WATCH_PATHS_H

#include <string>
#include <vector>

#include "watch_options.h"

namespace watch {

// The most paths one stream takes.
constexpr std::size_t kMostWatchedPaths = 4096;

// The PATHs made canonical (the current folder when none is given). Throws WatchFailure for a
// PATH that does not exist.
std::vector<std::string> existingPaths(const WatchOptions &options);

// The folders to watch: existingPaths, or with --device the PATHs as given (relative to the
// device's root, "" when none is given). Throws WatchFailure, saying why, for more paths than a
// stream takes, a device that no mounted file system has, and a PATH that does not exist (on the
// device), is no folder or cannot be read.
std::vector<std::string> watchPaths(const WatchOptions &options);

// Throws UsageError, saying why, for an --exclude that is no folder: a pattern, a file, a path
// that does not exist, a '~' the shell did not expand.
void checkExclusions(const WatchOptions &options);

// An exclusion as the service compares it: made canonical when it exists, absolute otherwise;
// unchanged with --device.
std::vector<std::string> exclusionPaths(const WatchOptions &options);

}  // namespace watch

#endif
