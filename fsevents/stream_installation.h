// The steps every constructor shares once its paths are collected: create the stream with the
// instance as its context, schedule it, store it, or raise when there is none.
#ifndef FSEVENTS_FSEVENTS_STREAM_INSTALLATION_H
#define FSEVENTS_FSEVENTS_STREAM_INSTALLATION_H

#include <CoreServices/CoreServices.h>

#include "plugin/host_services.h"

struct StreamRequest {
  bool relativeToDevice;
  RBInteger deviceToWatch;
  uint64_t sinceWhen;
  double latency;
  RBInteger flags;
  CFRunLoopRef runLoop;
};

// Takes over `paths` (null when none could be collected). A stream the instance already holds is
// torn down first, so a second constructor call on a live object neither leaks nor orphans it.
void InstallStream(REALobject instance, CFArrayRef paths, const StreamRequest &request);

#endif
