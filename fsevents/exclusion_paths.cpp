// The exclusion list the service last accepted, kept by the instance so it can be read back.
#include "convert/string_arrays.h"
#include "fsevents/members.h"
#include "fsevents/path_collection.h"
#include "fsevents/stream_guard.h"

RBBoolean SetExclusionPaths(REALobject instance, REALarrayString paths) {
  FSEventsInstanceData *data = ConstructedInstanceData(instance);
  if (!data || !paths) return false;
  CFMutableArrayRef list = CreateStringPathArray(paths, REALGetArrayUBound(paths), MissingPath::kLeftOut);
  if (!list) return false;
  RBBoolean accepted = FSEventStreamSetExclusionPaths(data->stream, list);
  if (accepted) {
    // A refused list leaves the previous one in force, as the service does.
    if (data->exclusionPaths) CFRelease(data->exclusionPaths);
    data->exclusionPaths = static_cast<CFArrayRef>(CFRetain(list));
  }
  CFRelease(list);
  return accepted;
}

REALarrayString GetExclusionPaths(REALobject instance) {
  FSEventsInstanceData *data = ConstructedInstanceData(instance);
  if (!data) return nullptr;
  REALarrayString result = REALCreateArray(kREALArrayTypeString, -1);
  if (data->exclusionPaths) AddStringArray(result, data->exclusionPaths);
  return result;
}
