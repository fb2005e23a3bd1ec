// Run-loop modes are CFStrings to callers and plain names inside the run loop.
#ifndef FSEVENTS_STANDIN_RUNLOOP_MODE_NAME_H
#define FSEVENTS_STANDIN_RUNLOOP_MODE_NAME_H

#include <CoreFoundation/CFString.h>

#include <string>

namespace cf {

// The mode's text in UTF-8; aborts with a message on NULL, as the real framework crashes.
std::string modeName(CFStringRef mode, const char *caller);

extern const char kDefaultModeName[];
extern const char kCommonModesName[];

}  // namespace cf

#endif
