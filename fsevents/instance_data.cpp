#include "fsevents/instance_data.h"

#include "fsevents/tables.h"

FSEventsInstanceData *InstanceData(REALobject instance) {
  // Read on every call: the host writes the offset after the plug-in has started.
  return reinterpret_cast<FSEventsInstanceData *>(reinterpret_cast<char *>(instance) + FSEventsClass.forSystemUse);
}
