// CoreFoundation text on its way to the host's programs.
#ifndef FSEVENTS_CONVERT_CFSTRING_TO_RBSTRING_H
#define FSEVENTS_CONVERT_CFSTRING_TO_RBSTRING_H

#include <CoreFoundation/CoreFoundation.h>

#include "plugin/host_services.h"

// A new UTF-8 host string with the text up to its first U+0000, owned by the caller; nil for a nil
// or empty string or one that does not convert. The CFString is only read.
REALstring CFString2RBString(CFStringRef string);

#endif
