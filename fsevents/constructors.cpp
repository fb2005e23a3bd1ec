// The six constructors differ only in where their paths come from and which run loop gets the
// stream: the main one for a folder item, folder items or one string; the constructing thread's
// for the others.
#include "fsevents/members.h"
#include "fsevents/path_collection.h"
#include "fsevents/stream_installation.h"

namespace {

// Nil and empty arrays give no paths at all, and so no stream.
CFArrayRef StringArrayPaths(REALarrayString array, MissingPath missing) {
  if (!array) return nullptr;
  // The host gives the last index, not a count: 0 means one element, -1 an empty array.
  RBInteger upperBound = REALGetArrayUBound(array);
  return upperBound < 0 ? nullptr : CreateStringPathArray(array, upperBound, missing);
}

// Follows the same nil and empty rules as StringArrayPaths, but passes no MissingPath choice on.
CFArrayRef FolderItemArrayPaths(REALarrayFolderitem array) {
  if (!array) return nullptr;
  RBInteger upperBound = REALGetArrayUBound(array);
  return upperBound < 0 ? nullptr : CreateFolderItemPathArray(array, upperBound);
}

// The leading false says that no device is named, and the 0 after it only fills the device field.
StreamRequest OnMainRunLoop(uint64_t sinceWhen, double latency, RBInteger flags) {
  return {false, 0, sinceWhen, latency, flags, CFRunLoopGetMain()};
}

// The current run loop is looked up while the constructor is still executing, so it belongs to
// whichever thread creates the object.
StreamRequest OnThisRunLoop(uint64_t sinceWhen, double latency, RBInteger flags) {
  return {false, 0, sinceWhen, latency, flags, CFRunLoopGetCurrent()};
}

// True in the first field keeps a request for device 0 distinct from one that names no device. The
// number stays in the host's 64-bit form here.
StreamRequest OnThisRunLoopForDevice(RBInteger device, uint64_t sinceWhen, double latency, RBInteger flags) {
  return {true, device, sinceWhen, latency, flags, CFRunLoopGetCurrent()};
}

}  // namespace

void FSEventsConstructor1(REALobject instance, REALfolderItem path, uint64_t sinceWhen, double latency,
                          RBInteger flags) {
  InstallStream(instance, CreateSinglePathArray(CopyFolderItemPath(path)), OnMainRunLoop(sinceWhen, latency, flags));
}

void FSEventsConstructor2(REALobject instance, REALarrayFolderitem paths, uint64_t sinceWhen, double latency,
                          RBInteger flags) {
  // A nil or empty array arrives at InstallStream as a nil path list; the constructors make no
  // check of their own.
  InstallStream(instance, FolderItemArrayPaths(paths), OnMainRunLoop(sinceWhen, latency, flags));
}

void FSEventsConstructor3(REALobject instance, REALstring path, uint64_t sinceWhen, double latency, RBInteger flags) {
  InstallStream(instance, CreateSinglePathArray(CopyStringPath(path, MissingPath::kLeftOut)),
                OnMainRunLoop(sinceWhen, latency, flags));
}

void FSEventsConstructor4(REALobject instance, REALarrayString paths, uint64_t sinceWhen, double latency,
                          RBInteger flags) {
  // Swapping constructor 3 for this one with a single-element array is not neutral: off the main
  // thread, it moves the stream to another run loop.
  InstallStream(instance, StringArrayPaths(paths, MissingPath::kLeftOut), OnThisRunLoop(sinceWhen, latency, flags));
}

void FSEventsConstructor5(REALobject instance, RBInteger deviceToWatch, REALstring path, uint64_t sinceWhen,
                          double latency, RBInteger flags) {
  // With a device named, kDeviceRoot replaces the kLeftOut of constructors 3 and 4, so the same
  // missing path is handled differently here.
  InstallStream(instance, CreateSinglePathArray(CopyStringPath(path, MissingPath::kDeviceRoot)),
                OnThisRunLoopForDevice(deviceToWatch, sinceWhen, latency, flags));
}

void FSEventsConstructor6(REALobject instance, RBInteger deviceToWatch, REALarrayString paths, uint64_t sinceWhen,
                          double latency, RBInteger flags) {
  // The MissingPath choice applies to elements only; a nil or empty array still yields no path
  // list, device or not.
  InstallStream(instance, StringArrayPaths(paths, MissingPath::kDeviceRoot),
                OnThisRunLoopForDevice(deviceToWatch, sinceWhen, latency, flags));
}
