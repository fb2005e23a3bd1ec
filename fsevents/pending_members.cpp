// Members whose bodies have not been written yet. Each one is removed from here as it is built.
#include "fsevents/members.h"

// The six constructors end in the same start event, latency and flags and differ in where their
// paths come from; the last two put a device number first. The method table stores them as untyped
// addresses, so the compiler can't check a parameter list against its declaration string: change
// both together.
void FSEventsConstructor1(REALobject, REALfolderItem, uint64_t, double, RBInteger) {}
void FSEventsConstructor2(REALobject, REALarrayFolderitem, uint64_t, double, RBInteger) {}
void FSEventsConstructor3(REALobject, REALstring, uint64_t, double, RBInteger) {}
void FSEventsConstructor4(REALobject, REALarrayString, uint64_t, double, RBInteger) {}
void FSEventsConstructor5(REALobject, RBInteger, REALstring, uint64_t, double, RBInteger) {}
void FSEventsConstructor6(REALobject, RBInteger, REALarrayString, uint64_t, double, RBInteger) {}
void FSEventsDestructor(REALobject) {}
// The parameter list is the one FSEventStreamCreate expects of its callback, since stream creation
// passes this function by name.
void FSEventsTQW_Callback(ConstFSEventStreamRef, void *, size_t, void *, const FSEventStreamEventFlags[],
                          const FSEventStreamEventId[]) {}
// The declaration string in the method table promises the program a boolean, so the result has to
// stay an RBBoolean.
RBBoolean SetExclusionPaths(REALobject, REALarrayString) { return false; }
REALarrayString GetExclusionPaths(REALobject) { return nullptr; }
REALarrayString rbFSEventStreamCopyPathsBeingWatched(REALobject) { return nullptr; }
REALstring rbFSEventStreamCopyDescription(REALobject) { return nullptr; }
void rbFSEventStreamShow(REALobject) {}
void rbFSEventStreamStop(REALobject) {}
RBBoolean rbFSEventStreamStart(REALobject) { return false; }
void rbFSEventStreamFlushSync(REALobject) {}
RBInteger rbFSEventStreamGetDeviceBeingWatched(REALobject) { return 0; }
uint64_t rbFSEventStreamFlushAsync(REALobject) { return 0; }
uint64_t rbFSEventStreamGetLatestEventId(REALobject) { return 0; }
RBBoolean Available() { return false; }
RBInteger GetDeviceID(REALfolderItem) { return 0; }
// The date and DateTime variants carry different C++ names but share one host name,
// GetAbsoluteTime; the declared parameter type tells them apart.
double GetAbsoluteTime(REALdate) { return 0; }
double GetAbsoluteDateTime(REALdateTime) { return 0; }
REALobject rbFSEventsCopyUUIDForDevice(RBInteger) { return nullptr; }
uint64_t rbFSEventsGetCurrentEventId() { return 0; }
RBBoolean rbFSEventsPurgeEventsForDeviceUpToEventId(RBInteger, uint64_t) { return false; }
uint64_t rbFSEventsGetLastEventIdForDeviceBeforeTime(RBInteger, double) { return 0; }
uint64_t getkFSEventStreamEventIdSinceNow() { return 0; }
