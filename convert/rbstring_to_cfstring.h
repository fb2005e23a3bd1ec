// Host text on its way to the operating system's interfaces.
#ifndef FSEVENTS_CONVERT_RBSTRING_TO_CFSTRING_H
#define FSEVENTS_CONVERT_RBSTRING_TO_CFSTRING_H

#include <CoreFoundation/CoreFoundation.h>

#include "plugin/host_services.h"

// A new CFString with the host string's text, owned by the caller; nil for a nil string or bytes
// that are not valid in the string's encoding. Raises nothing, logs nothing.
CFStringRef RBString2CFString(REALstring string);

#endif
