// What a stream's context points at: a record of the instance it delivers to, one per stream. The
// service holds the record from the stream's creation until the last callback that had begun has
// returned (its context release); the plug-in holds it from the creation until the stream's
// tear-down. Waiting for the service to let go is thus waiting for every delivery of the stream,
// also one the service has begun that has not reached FSEventsTQW_Callback yet.
#ifndef FSEVENTS_FSEVENTS_STREAM_CONTEXT_H
#define FSEVENTS_FSEVENTS_STREAM_CONTEXT_H

#include <CoreServices/CoreServices.h>

#include "plugin/host_services.h"

// A context whose info is a new record for `instance`; a null info when no record can be had.
FSEventStreamContext NewStreamContext(REALobject instance);

// The instance whose stream was created with this info.
REALobject StreamContextInstance(const void *info);

// Creation made `stream` with the context of `info`, or made none (the record goes).
void AttachStreamContext(void *info, FSEventStreamRef stream);
void DiscardStreamContext(void *info);

// Tear-down begins: the info of the stream's context, taken before the stream's last release
// frees the stream and another stream may take its address.
void *DetachStreamContext(FSEventStreamRef stream);

// After the stream's last release: waits until the service has let go of the record, so that no
// delivery of the stream runs any more on another thread, then lets go of it too. A delivery of
// the stream under way on this thread is the caller itself (a handler that destroys or constructs
// its object), which the service outlives: that one is not waited for.
void AwaitStreamDeliveries(void *info);

#endif
