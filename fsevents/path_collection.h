// The paths a stream or an exclusion list is given, collected from host values into CFArrays of
// CFStrings that retain their strings.
#ifndef FSEVENTS_FSEVENTS_PATH_COLLECTION_H
#define FSEVENTS_FSEVENTS_PATH_COLLECTION_H

#include <CoreFoundation/CoreFoundation.h>

#include "plugin/host_services.h"

// What an element that yields no path becomes.
enum class MissingPath {
  kLeftOut,
  kDeviceRoot,  // "", the root of the device a device-relative stream watches
};

// The host string as a new CFString; a nil or unconvertible string gives null or "".
CFStringRef CopyStringPath(REALstring string, MissingPath missing);

// The folder item's POSIX path (UTF-8, decomposed) as a new CFString, or null.
CFStringRef CopyFolderItemPath(REALfolderItem item);

// A new one-element array holding `path`, whose reference it takes over; null for a null path.
CFArrayRef CreateSinglePathArray(CFStringRef path);

// New arrays of the paths of elements 0 to `upperBound`, read in order with bounds checks.
CFMutableArrayRef CreateStringPathArray(REALarrayString array, RBInteger upperBound, MissingPath missing);
CFMutableArrayRef CreateFolderItemPathArray(REALarrayFolderitem array, RBInteger upperBound);

#endif
