// New host strings from text the plug-in holds. Each result carries one reference for the caller.
#ifndef FSEVENTS_CONVERT_UNICODE_STRING_H
#define FSEVENTS_CONVERT_UNICODE_STRING_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "plugin/host_services.h"

// A host string from `count` bytes in `encoding`; nil for no bytes, a count above the host's
// 32-bit limit, or a failed build. Lets no exception escape: one is turned into a host exception.
REALstring REALBuildUnicodeString(const char *bytes, RBInteger count, uint32_t encoding);

// A UTF-8 host string from UTF-16 units in the machine's order; `byteCount` is twice the units.
REALstring REALBuildUnicodeStringUTF16(const UniChar *units, RBInteger byteCount);

#endif
