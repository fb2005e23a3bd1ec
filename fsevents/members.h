// The functions behind the FSEventsTQW tables, with the signatures their declarations give: the
// instance handle first, then the declared parameters.
#ifndef FSEVENTS_FSEVENTS_MEMBERS_H
#define FSEVENTS_FSEVENTS_MEMBERS_H

#include <CoreServices/CoreServices.h>

#include "plugin/host_services.h"

// Constructors.
void FSEventsConstructor1(REALobject instance, REALfolderItem path, uint64_t sinceWhen, double latency,
                          RBInteger flags);
void FSEventsConstructor2(REALobject instance, REALarrayFolderitem paths, uint64_t sinceWhen, double latency,
                          RBInteger flags);
void FSEventsConstructor3(REALobject instance, REALstring path, uint64_t sinceWhen, double latency, RBInteger flags);
// Constructors 4 to 6 use the run loop of the constructing thread, so that thread must keep
// running its loop for events to arrive.
void FSEventsConstructor4(REALobject instance, REALarrayString paths, uint64_t sinceWhen, double latency,
                          RBInteger flags);
void FSEventsConstructor5(REALobject instance, RBInteger deviceToWatch, REALstring path, uint64_t sinceWhen,
                          double latency, RBInteger flags);
void FSEventsConstructor6(REALobject instance, RBInteger deviceToWatch, REALarrayString paths, uint64_t sinceWhen,
                          double latency, RBInteger flags);
// May run inside a handler of the same object: deliveries to it on this thread are ended before
// the stream is torn down.
void FSEventsDestructor(REALobject instance);

// The stream callback every stream names.
void FSEventsTQW_Callback(ConstFSEventStreamRef streamRef, void *info, size_t numEvents, void *eventPaths,
                          const FSEventStreamEventFlags eventFlags[], const FSEventStreamEventId eventIds[]);

// Stream control and queries.
RBBoolean SetExclusionPaths(REALobject instance, REALarrayString paths);
// Gives a new array each time, empty while no list has been accepted, and nil when the instance
// has no constructed data.
REALarrayString GetExclusionPaths(REALobject instance);
REALarrayString rbFSEventStreamCopyPathsBeingWatched(REALobject instance);
REALstring rbFSEventStreamCopyDescription(REALobject instance);
void rbFSEventStreamShow(REALobject instance);
void rbFSEventStreamStop(REALobject instance);
RBBoolean rbFSEventStreamStart(REALobject instance);
// Handlers can run before this returns; called from a handler, it nests one delivery inside
// another.
void rbFSEventStreamFlushSync(REALobject instance);
RBInteger rbFSEventStreamGetDeviceBeingWatched(REALobject instance);
uint64_t rbFSEventStreamFlushAsync(REALobject instance);
uint64_t rbFSEventStreamGetLatestEventId(REALobject instance);

// Shared methods.
RBBoolean Available();
// 0 stands for failure, and device numbers from 0x80000000 up come back negative because the 32
// bits are read as signed.
RBInteger GetDeviceID(REALfolderItem volume);
// Whole seconds since the start of 2001 GMT. A nil date or an unreadable property gives 0.0, which
// is also the value of that starting instant.
double GetAbsoluteTime(REALdate theDate);
// Reads the same six properties as GetAbsoluteTime; a zone carried by the date object is not
// consulted.
double GetAbsoluteDateTime(REALdateTime theDate);
REALobject rbFSEventsCopyUUIDForDevice(RBInteger deviceID);
uint64_t rbFSEventsGetCurrentEventId();
RBBoolean rbFSEventsPurgeEventsForDeviceUpToEventId(RBInteger deviceID, uint64_t eventID);
uint64_t rbFSEventsGetLastEventIdForDeviceBeforeTime(RBInteger deviceID, double theTime);
uint64_t getkFSEventStreamEventIdSinceNow();

#endif
