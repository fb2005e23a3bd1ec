// The questions the class answers without a stream: --current-id, --device-id, --uuid and
// --last-id-before.
#ifndef FSEVENTS_WATCH_CLASS_QUERIES_H
#define FSEVENTS_WATCH_CLASS_QUERIES_H

#include <cstdio>

#include "host/class_info.h"
#include "watch_options.h"

namespace watch {

// Prints one answer per line (one per PATH for the questions about a PATH's device) and returns
// the exit status. Throws WatchFailure for a PATH that does not exist or a device without an
// event store, host::HostException when the class raises.
int answerQuery(const host::ClassInfo &watcherClass, const WatchOptions &options, std::FILE *out);

}  // namespace watch

#endif
