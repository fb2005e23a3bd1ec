// The folders to hand to the class: absolute, with symbolic links resolved, as events report them.
#ifndef FSEVENTS_WATCH_WATCH_PATHS_H
#define FSEVENTS_WATCH_WATCH_PATHS_H

#include <string>
#include <vector>

#include "watch_options.h"

namespace watch {

// The PATHs made canonical (the current folder when none is given); with --device, the PATHs as
// given (relative to the device's root, "" when none is given). Throws WatchFailure for a PATH
// that does not exist.
std::vector<std::string> watchPaths(const WatchOptions &options);

// An exclusion as the service compares it: made canonical when it exists, absolute otherwise;
// unchanged with --device.
std::vector<std::string> exclusionPaths(const WatchOptions &options);

}  // namespace watch

#endif
