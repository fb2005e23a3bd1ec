// The plug-in's data inside every FSEventsTQW object. The host reads `stream` and `running` itself
// (the properties Handle and Running name their offsets), so the layout is fixed.
#ifndef FSEVENTS_FSEVENTS_INSTANCE_DATA_H
#define FSEVENTS_FSEVENTS_INSTANCE_DATA_H

#include <CoreServices/CoreServices.h>

#include <cstddef>

#include "plugin/host_services.h"

struct FSEventsInstanceData {
  FSEventStreamRef stream;
  RBBoolean running;
  CFArrayRef exclusionPaths;
};

static_assert(offsetof(FSEventsInstanceData, stream) == 0);
static_assert(offsetof(FSEventsInstanceData, running) == 8 && sizeof(RBBoolean) == 1);
static_assert(offsetof(FSEventsInstanceData, exclusionPaths) == 16);
static_assert(sizeof(FSEventsInstanceData) == 24);

// The instance's data, at the offset the host wrote into the class definition at registration.
FSEventsInstanceData *InstanceData(REALobject instance);

#endif
