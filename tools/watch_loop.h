// A watch from start to end: the stream started, the main run loop run until --count, --timeout
// or a stop signal ends it, the stream stopped and dropped.
#ifndef FSEVENTS_WATCH_WATCH_LOOP_H
#define FSEVENTS_WATCH_WATCH_LOOP_H

#include <cstdio>

#include "host/class_info.h"
#include "watch_options.h"

namespace watch {

// Runs on the main thread; returns the exit status. Throws as startStream does.
int runWatch(const host::ClassInfo &watcherClass, const WatchOptions &options, std::FILE *out);

}  // namespace watch

#endif
