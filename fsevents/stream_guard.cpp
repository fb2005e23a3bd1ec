/*
 * Gives methods the instance's data only while it holds a stream; otherwise raises and returns
 * null.
 */
#include "fsevents/stream_guard.h"

#include "diag/exceptions.h"

FSEventsInstanceData *ConstructedInstanceData(REALobject instance) {
  FSEventsInstanceData *data = InstanceData(instance);
  if (data->stream) return data;
  RaiseException("NilObjectException", "Object not initialized");
  return nullptr;
}
