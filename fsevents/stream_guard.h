// The check every instance method makes first: an object whose construction failed holds no stream.
#ifndef FSEVENTS_FSEVENTS_STREAM_GUARD_H
#define FSEVENTS_FSEVENTS_STREAM_GUARD_H

#include "fsevents/instance_data.h"

// The instance's data when it holds a stream; otherwise raises "NilObjectException" and gives null.
FSEventsInstanceData *ConstructedInstanceData(REALobject instance);

#endif
