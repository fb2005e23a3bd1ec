/*
 * Describes the event stream class to the host as linked static tables: methods, properties, one
 * event and constants, all reached from the class record at the end. Each method entry pairs a
 * function's address with the declaration a program sees, and each property entry names a field of
 * the instance data by offset. The callback reads the event's record back to find the program's
 * handler. The counts in the class record must agree with the array sizes.
 */
#include "fsevents/tables.h"

#include <cstddef>

#include "fsevents/instance_data.h"
#include "fsevents/members.h"

namespace {

// Shared by instance methods, shared methods and the class record itself, so a change here reaches
// all three.
constexpr uint32_t kMemberFlags = 0x308;
// Equals kMemberFlags with the 0x2 bit added.
constexpr uint32_t kPropertyFlags = 0x30a;

// Only the address and declaration vary between methods; the remaining slots are the same for
// instance and shared ones. The declaration pointer is stored, not copied, so pass a string
// literal or other static text.
REALmethodDefinition Method(void *function, const char *declaration) {
  return {function, nullptr, declaration, kMemberFlags, 0, 0, nullptr};
}

// The getter is the host's standard one, guided by `offset`, and the setter slot is null, so a
// program can read the field but not assign it. No accessor function is needed in the plug-in.
REALproperty StandardReadOnlyProperty(const char *name, const char *type, int64_t offset) {
  return {nullptr, name, type, kPropertyFlags, 0, REALstandardGetter, nullptr, offset, nullptr, 0, nullptr, 0, nullptr};
}

// The name and value travel together in the declaration text, as in
// "kFSEventStreamCreateFlagNoDefer = 2"; the other slots stay empty.
REALconstant Constant(const char *declaration) { return {declaration, nullptr, nullptr, 0, nullptr}; }

}  // namespace

// The cast erases the function's type. A declaration whose parameters or result disagree with the
// function still compiles, and the mismatch shows only when a program makes the call.
#define ENTRY(function) reinterpret_cast<void *>(function)

// All six constructors use the name Constructor, so their parameter types alone separate them: a
// folder item or a string, single or array, with or without a leading device number. The explicit
// size makes a surplus entry a compile error, but a missing one would leave a zeroed record at the
// end.
REALmethodDefinition FSEventsMethods[17] = {
    Method(ENTRY(SetExclusionPaths), "SetExclusionPaths(paths() as String) as boolean"),
    Method(ENTRY(GetExclusionPaths), "ExclusionPaths as String()"),
    Method(ENTRY(rbFSEventStreamCopyPathsBeingWatched), "PathsBeingWatched as String()"),
    Method(ENTRY(rbFSEventStreamCopyDescription), "Description as string"),
    Method(ENTRY(rbFSEventStreamShow), "Show"),
    Method(ENTRY(rbFSEventStreamStop), "Stop"),
    Method(ENTRY(rbFSEventStreamStart), "Start as boolean"),
    Method(ENTRY(rbFSEventStreamFlushSync), "FlushSync"),
    Method(ENTRY(rbFSEventStreamGetDeviceBeingWatched), "DeviceBeingWatched as integer"),
    Method(ENTRY(rbFSEventStreamFlushAsync), "FlushAsync as UInt64"),
    Method(ENTRY(rbFSEventStreamGetLatestEventId), "GetLatestEventId as UInt64"),
    Method(ENTRY(FSEventsConstructor1),
           "Constructor(path as folderitem, sinceWhen as UInt64, latency as double, flags as integer)"),
    Method(ENTRY(FSEventsConstructor2),
           "Constructor(paths() as folderitem, sinceWhen as UInt64, latency as double, flags as integer)"),
    Method(ENTRY(FSEventsConstructor3),
           "Constructor(path as string, sinceWhen as UInt64, latency as double, flags as integer)"),
    Method(ENTRY(FSEventsConstructor4),
           "Constructor(paths() as string, sinceWhen as UInt64, latency as double, flags as integer)"),
    Method(ENTRY(FSEventsConstructor5),
           "Constructor(DeviceToWatch as integer, path as string, sinceWhen as UInt64, latency as double, "
           "flags as integer)"),
    Method(ENTRY(FSEventsConstructor6),
           "Constructor(DeviceToWatch as integer, paths() as string, sinceWhen as UInt64, latency as double, "
           "flags as integer)"),
};

// These functions take no instance argument, unlike those in the table above. Add new entries
// before the last one, since start-up may drop the final entry by lowering the count.
REALmethodDefinition FSEventsSharedMethods[9] = {
    Method(ENTRY(Available), "Available as boolean"),
    Method(ENTRY(GetDeviceID), "GetDeviceID(volume as folderitem) as integer"),
    Method(ENTRY(GetAbsoluteTime), "GetAbsoluteTime(theDate as date) as double"),
    Method(ENTRY(rbFSEventsCopyUUIDForDevice), "UUIDForDevice(DeviceID as integer) as memoryblock"),
    Method(ENTRY(rbFSEventsGetCurrentEventId), "GetCurrentEventId as UInt64"),
    Method(ENTRY(rbFSEventsPurgeEventsForDeviceUpToEventId),
           "PurgeEventsForDeviceUpToEventId(DeviceID as integer, EventID as UInt64) as boolean"),
    Method(ENTRY(rbFSEventsGetLastEventIdForDeviceBeforeTime),
           "GetLastEventIdForDeviceBeforeTime(DeviceID as integer, theTime as double) as UInt64"),
    Method(ENTRY(getkFSEventStreamEventIdSinceNow), "kFSEventStreamEventIdSinceNow as UInt64"),
    Method(ENTRY(GetAbsoluteDateTime), "GetAbsoluteTime(theDate as DateTime) as double"),
};

// offsetof follows the struct, so fields may move within it, but the declared host type must still
// fit the field's size. Handle exposes the stream pointer as a number; Running shows what Start,
// Stop and tear-down last stored.
REALproperty FSEventsProperties[2] = {
    StandardReadOnlyProperty("Handle", "Integer", offsetof(FSEventsInstanceData, stream)),
    StandardReadOnlyProperty("Running", "Boolean", offsetof(FSEventsInstanceData, running)),
};

// The parameters must match, in order, what FSEventsTQW_Callback passes after the instance. The
// callback looks up the handler through element 0 of this array, so this event has to stay first.
REALevent FSEventsEvents[1] = {
    {"Callback(index as integer, count as integer, path as string, flags as integer, eventID as UInt64)", 0, 0,
     nullptr},
};

// Create flags come first, then event flags, and the two sets reuse the same low values, so 16
// means FileEvents in one and HistoryDone in the other. Flags combine as bits: a created file can
// arrive as &h00000100 + &h00010000 = &h00010100, so programs should test single bits rather than
// compare whole values. With UseExtendedData (64) the service sends dictionaries instead of
// strings, and the handler gets a nil path.
REALconstant FSEventsConstants[32] = {
    Constant("kFSEventStreamCreateFlagNone = 0"),
    Constant("kFSEventStreamCreateFlagUseCFTypes = 1"),
    Constant("kFSEventStreamCreateFlagNoDefer = 2"),
    Constant("kFSEventStreamCreateFlagWatchRoot = 4"),
    Constant("kFSEventStreamCreateFlagIgnoreSelf = 8"),
    Constant("kFSEventStreamCreateFlagFileEvents = 16"),
    Constant("kFSEventStreamCreateFlagMarkSelf = 32"),
    Constant("kFSEventStreamCreateFlagUseExtendedData = 64"),
    Constant("kFSEventStreamEventFlagNone = 0"),
    Constant("kFSEventStreamEventFlagMustScanSubDirs = 1"),
    Constant("kFSEventStreamEventFlagUserDropped = 2"),
    Constant("kFSEventStreamEventFlagKernelDropped = 4"),
    Constant("kFSEventStreamEventFlagEventIdsWrapped = 8"),
    Constant("kFSEventStreamEventFlagHistoryDone = 16"),
    Constant("kFSEventStreamEventFlagRootChanged = 32"),
    Constant("kFSEventStreamEventFlagMount = 64"),
    Constant("kFSEventStreamEventFlagUnmount = 128"),
    Constant("kFSEventStreamEventFlagItemCreated = &h00000100"),
    Constant("kFSEventStreamEventFlagItemRemoved = &h00000200"),
    Constant("kFSEventStreamEventFlagItemInodeMetaMod = &h00000400"),
    Constant("kFSEventStreamEventFlagItemRenamed = &h00000800"),
    Constant("kFSEventStreamEventFlagItemModified = &h00001000"),
    Constant("kFSEventStreamEventFlagItemFinderInfoMod = &h00002000"),
    Constant("kFSEventStreamEventFlagItemChangeOwner = &h00004000"),
    Constant("kFSEventStreamEventFlagItemXattrMod = &h00008000"),
    Constant("kFSEventStreamEventFlagItemIsFile = &h00010000"),
    Constant("kFSEventStreamEventFlagItemIsDir = &h00020000"),
    Constant("kFSEventStreamEventFlagItemIsSymlink = &h00040000"),
    Constant("kFSEventStreamEventFlagOwnEvent = &h00080000"),
    Constant("kFSEventStreamEventFlagItemIsHardlink = &h00100000"),
    Constant("kFSEventStreamEventFlagItemIsLastHardlink = &h00200000"),
    Constant("kFSEventStreamEventFlagItemCloned = &h00400000"),
};

// Initialised by position, so each value must stay in its slot, empty ones included. The size of
// FSEventsInstanceData tells the host how much data each object needs, which keeps the property
// offsets within it. The literal counts (2, 17, 1, 32 and 9) must change with their arrays: too
// low hides the last entries, too high sends the host past the end.
REALclassDefinition FSEventsClass = {
    kCurrentREALControlVersion, 0,
    "FSEventsTQW",
    nullptr,                           // superName
    sizeof(FSEventsInstanceData),      // dataSize
    0,                                 // forSystemUse: written by the host
    nullptr,                           // constructor: the six Constructor methods instead
    ENTRY(FSEventsDestructor),
    FSEventsProperties, 2,
    FSEventsMethods, 17,
    FSEventsEvents, 1,
    nullptr, 0,                        // eventInstances
    nullptr,                           // interfaces
    nullptr, 0,                        // attributes
    FSEventsConstants, 32,
    kMemberFlags, 0,
    nullptr, 0,                        // sharedProperties
    FSEventsSharedMethods, 9,
    nullptr, 0,                        // delegates
    nullptr, 0,                        // enums
    0,
};
