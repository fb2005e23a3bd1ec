// The FSEventsTQW instance the watcher runs.
#ifndef FSEVENTS_WATCH_WATCH_STREAM_H
#define FSEVENTS_WATCH_WATCH_STREAM_H

#include "event_printer.h"
#include "host/class_info.h"
#include "host/object.h"
#include "watch_options.h"

namespace watch {

// Made with the Constructor that fits the options (one path or several, by path or relative to
// a device), its Callback handed to `printer`, its exclusions set, and started. The string
// constructors schedule the stream on the run loop of the calling thread (for one path, on the
// main one), so call this on the main thread. Throws WatchFailure when the stream does not
// start or the exclusions are refused, host::HostException when the class raises.
host::Object startStream(const host::ClassInfo &watcherClass, const WatchOptions &options, EventPrinter &printer);

}  // namespace watch

#endif
