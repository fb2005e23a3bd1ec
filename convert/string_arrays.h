// Host arrays in and out: element reads with a bounds check, new string arrays, and CoreFoundation
// strings appended to a host string array.
#ifndef FSEVENTS_CONVERT_STRING_ARRAYS_H
#define FSEVENTS_CONVERT_STRING_ARRAYS_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "plugin/host_services.h"

// The element type code of a host string array, the only kind the plug-in creates.
const int32_t kREALArrayTypeString = 3;

// Element `index` for the caller (nil for a nil array or a nil element), who gives it up with the
// Release functions below. An index outside the array raises "OutOfBoundsException" and gives nil.
REALstring REALGetArrayString(REALarrayString array, RBInteger index);
REALobject REALGetArrayValueObject(REALarrayFolderitem array, RBInteger index);

// Gives up what an element read handed out (nil allowed). A host that can neither add a reference
// nor read elements itself has its storage read as it stands, with nothing to give up.
void ReleaseArrayString(REALstring element);
void ReleaseArrayObject(REALobject element);

// A new one-dimensional host array with that element type and upper bound (-1: empty), owned by
// the caller; nil when the host cannot make one.
REALarrayString REALCreateArray(int32_t elementType, RBInteger upperBound);

// Appends the CFStrings of `strings` to `array` in order, from position 0; null values are skipped,
// strings that give no host text take their position as nil.
void AddStringArray(REALarrayString array, CFArrayRef strings);

#endif
