// Taking an instance's stream and exclusion list down: by the destructor, and by a constructor
// called again on a live object.
#ifndef FSEVENTS_FSEVENTS_STREAM_TEARDOWN_H
#define FSEVENTS_FSEVENTS_STREAM_TEARDOWN_H

#include "plugin/host_services.h"

// Returns once no delivery of the old stream runs on another thread; one under way on this thread
// (the caller is its handler) goes on with the rest of its batch.
void TearDownStream(REALobject instance);

#endif
