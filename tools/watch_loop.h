// A watch from start to end: the stream started, the main run loop run until --count, --timeout
// or a stop signal ends it, the stream stopped and dropped.
#ifndef FSEVENTS_WATCH_WATCH_LOOP_H
#define FSEVENTS_WATCH_WATCH_LOOP_H

#include "host/class_info.h"
#include "record_output.h"
#include "watch_options.h"

namespace watch {

// The exit status of a --timeout that ran out with no record printed.
constexpr int kNothingSeen = 2;

// Runs on the main thread; returns the exit status. Throws as startStream does, and WatchFailure
// when the output failed.
int runWatch(const host::ClassInfo &watcherClass, const WatchOptions &options, RecordOutput &out);

}  // namespace watch

#endif
