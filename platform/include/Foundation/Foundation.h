// Our own declaration of the one Foundation function the plug-in uses. The format is a CFString
// (an NSString on the real system; toll-free bridged, so CFSTR works there too).
#ifndef FSEVENTS_STANDIN_FOUNDATION_H
#define FSEVENTS_STANDIN_FOUNDATION_H

#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

// One line to standard error: "YYYY-MM-DD HH:MM:SS.mmm name[pid:tid] message", ending with a
// newline (added when the message has none). printf conversions, plus %@ for a CF object's
// description.
CF_EXPORT void NSLog(CFStringRef format, ...);

CF_EXTERN_C_END

#endif
