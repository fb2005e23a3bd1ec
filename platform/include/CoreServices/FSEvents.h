// Our own declarations of the File System Events service, under Apple's names and signatures.
#ifndef FSEVENTS_STANDIN_FSEVENTS_H
#define FSEVENTS_STANDIN_FSEVENTS_H

#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <sys/types.h>

CF_EXTERN_C_BEGIN

typedef UInt32 FSEventStreamCreateFlags;
typedef UInt32 FSEventStreamEventFlags;
typedef UInt64 FSEventStreamEventId;

// The largest UInt64, passed as sinceWhen to ask for no history: reporting starts with changes
// made from now on.
#define kFSEventStreamEventIdSinceNow 0xFFFFFFFFFFFFFFFFULL

// Single bits, combined with OR: WatchRoot with FileEvents is 0x04 | 0x10 = 0x14.
enum {
  kFSEventStreamCreateFlagNone = 0x00000000,
  // Changes what the callback's eventPaths points to: a CFArray of CFStrings instead of a C array
  // of char pointers.
  kFSEventStreamCreateFlagUseCFTypes = 0x00000001,
  kFSEventStreamCreateFlagNoDefer = 0x00000002,
  kFSEventStreamCreateFlagWatchRoot = 0x00000004,
  kFSEventStreamCreateFlagIgnoreSelf = 0x00000008,
  kFSEventStreamCreateFlagFileEvents = 0x00000010,
  kFSEventStreamCreateFlagMarkSelf = 0x00000020,
  // Needs UseCFTypes as well, since the array then holds a dictionary per event in place of a path
  // string.
  kFSEventStreamCreateFlagUseExtendedData = 0x00000040
};

// One event can carry several bits, so test with & and not ==: a created file reports 0x100 |
// 0x10000 = 0x10100. Changes to one item may be merged, so created and removed can arrive
// together, and the flags do not tell their order.
enum {
  kFSEventStreamEventFlagNone = 0x00000000,
  // Events below this path were merged or lost, so the client must rescan the folder recursively;
  // UserDropped and KernelDropped tell where the loss happened.
  kFSEventStreamEventFlagMustScanSubDirs = 0x00000001,
  kFSEventStreamEventFlagUserDropped = 0x00000002,
  kFSEventStreamEventFlagKernelDropped = 0x00000004,
  kFSEventStreamEventFlagEventIdsWrapped = 0x00000008,
  // A marker that ends the replay of events since sinceWhen; its path is to be ignored.
  kFSEventStreamEventFlagHistoryDone = 0x00000010,
  kFSEventStreamEventFlagRootChanged = 0x00000020,
  kFSEventStreamEventFlagMount = 0x00000040,
  kFSEventStreamEventFlagUnmount = 0x00000080,
  kFSEventStreamEventFlagItemCreated = 0x00000100,
  kFSEventStreamEventFlagItemRemoved = 0x00000200,
  kFSEventStreamEventFlagItemInodeMetaMod = 0x00000400,
  kFSEventStreamEventFlagItemRenamed = 0x00000800,
  kFSEventStreamEventFlagItemModified = 0x00001000,
  kFSEventStreamEventFlagItemFinderInfoMod = 0x00002000,
  kFSEventStreamEventFlagItemChangeOwner = 0x00004000,
  kFSEventStreamEventFlagItemXattrMod = 0x00008000,
  kFSEventStreamEventFlagItemIsFile = 0x00010000,
  kFSEventStreamEventFlagItemIsDir = 0x00020000,
  kFSEventStreamEventFlagItemIsSymlink = 0x00040000,
  kFSEventStreamEventFlagOwnEvent = 0x00080000,
  kFSEventStreamEventFlagItemIsHardlink = 0x00100000,
  kFSEventStreamEventFlagItemIsLastHardlink = 0x00200000,
  kFSEventStreamEventFlagItemCloned = 0x00400000
};

// Keys of the dictionaries a UseExtendedData stream reports.
#define kFSEventStreamEventExtendedDataPathKey CFSTR("path")
#define kFSEventStreamEventExtendedFileIDKey CFSTR("fileID")

typedef struct __FSEventStream *FSEventStreamRef;
typedef const struct __FSEventStream *ConstFSEventStreamRef;

// The callback receives info as clientCallBackInfo. Without a retain function, the client must
// keep info alive as long as the stream can use it.
typedef struct {
  CFIndex version;
  void *info;
  CFAllocatorRetainCallBack retain;
  CFAllocatorReleaseCallBack release;
  CFAllocatorCopyDescriptionCallBack copyDescription;
} FSEventStreamContext;

// The three arrays run in parallel with numEvents entries, entry i describing one event.
// eventPaths is a void pointer because its real type depends on the creation flags, so a callback
// must match the flags its stream was created with.
typedef void (*FSEventStreamCallback)(ConstFSEventStreamRef streamRef, void *clientCallBackInfo, size_t numEvents,
                                      void *eventPaths, const FSEventStreamEventFlags eventFlags[],
                                      const FSEventStreamEventId eventIds[]);

// The new stream has one reference and reports nothing yet: put it on a run loop or queue, then
// start it. Latency is the number of seconds events may be gathered before a callback, trading
// promptness for fewer calls.
CF_EXPORT FSEventStreamRef FSEventStreamCreate(CFAllocatorRef allocator, FSEventStreamCallback callback,
                                               FSEventStreamContext *context, CFArrayRef pathsToWatch,
                                               FSEventStreamEventId sinceWhen, CFTimeInterval latency,
                                               FSEventStreamCreateFlags flags);
// Paths here are relative to the root of the device's volume, not to "/", both in the array passed
// in and in the events reported.
CF_EXPORT FSEventStreamRef FSEventStreamCreateRelativeToDevice(CFAllocatorRef allocator, FSEventStreamCallback callback,
                                                               FSEventStreamContext *context, dev_t deviceToWatch,
                                                               CFArrayRef pathsToWatchRelativeToDevice,
                                                               FSEventStreamEventId sinceWhen, CFTimeInterval latency,
                                                               FSEventStreamCreateFlags flags);

CF_EXPORT FSEventStreamEventId FSEventStreamGetLatestEventId(ConstFSEventStreamRef streamRef);
CF_EXPORT dev_t FSEventStreamGetDeviceBeingWatched(ConstFSEventStreamRef streamRef);
// Copy rule: the caller releases the array.
CF_EXPORT CFArrayRef FSEventStreamCopyPathsBeingWatched(ConstFSEventStreamRef streamRef);

CF_EXPORT FSEventStreamEventId FSEventsGetCurrentEventId(void);
CF_EXPORT CFUUIDRef FSEventsCopyUUIDForDevice(dev_t dev);
CF_EXPORT FSEventStreamEventId FSEventsGetLastEventIdForDeviceBeforeTime(dev_t dev, CFAbsoluteTime time);
CF_EXPORT Boolean FSEventsPurgeEventsForDeviceUpToEventId(dev_t dev, FSEventStreamEventId eventId);

CF_EXPORT void FSEventStreamRetain(FSEventStreamRef streamRef);
CF_EXPORT void FSEventStreamRelease(FSEventStreamRef streamRef);

CF_EXPORT void FSEventStreamScheduleWithRunLoop(FSEventStreamRef streamRef, CFRunLoopRef runLoop,
                                                CFStringRef runLoopMode);
CF_EXPORT void FSEventStreamUnscheduleFromRunLoop(FSEventStreamRef streamRef, CFRunLoopRef runLoop,
                                                  CFStringRef runLoopMode);
// The stream delivers its batches as work on the queue (retained while the stream is on it), one
// at a time, in order; NULL takes it off. A stream is on run loops or on a queue, never both: this
// call on a stream scheduled on a run loop (and the run-loop call on a stream on a queue) logs a
// line and does nothing.
CF_EXPORT void FSEventStreamSetDispatchQueue(FSEventStreamRef streamRef, dispatch_queue_t q);
// Takes the stream off its run loops or queue. Tear down in the order stop, invalidate, release.
CF_EXPORT void FSEventStreamInvalidate(FSEventStreamRef streamRef);

// The stream must be scheduled first. False means it did not start, and the client needs another
// way to notice changes.
CF_EXPORT Boolean FSEventStreamStart(FSEventStreamRef streamRef);
// Asks for events still held back by latency without waiting for their delivery;
// FSEventStreamFlushSync returns after the callbacks for them have run.
CF_EXPORT FSEventStreamEventId FSEventStreamFlushAsync(FSEventStreamRef streamRef);
CF_EXPORT void FSEventStreamFlushSync(FSEventStreamRef streamRef);
CF_EXPORT void FSEventStreamStop(FSEventStreamRef streamRef);

CF_EXPORT void FSEventStreamShow(ConstFSEventStreamRef streamRef);
CF_EXPORT CFStringRef FSEventStreamCopyDescription(ConstFSEventStreamRef streamRef);
CF_EXPORT Boolean FSEventStreamSetExclusionPaths(FSEventStreamRef streamRef, CFArrayRef pathsToExclude);

CF_EXTERN_C_END

#endif
