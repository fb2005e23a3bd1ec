// The constants FSEventsTQW declares, read as a host program reads them.
#ifndef FSEVENTS_WATCH_CLASS_CONSTANTS_H
#define FSEVENTS_WATCH_CLASS_CONSTANTS_H

#include <cstdint>
#include <string_view>

#include "flag_names.h"
#include "host/class_info.h"

namespace watch {

// The value of an integer constant; std::logic_error when the class has no such constant.
std::int64_t constantValue(const host::ClassInfo &watcherClass, std::string_view name);

// The names of the event flags, from the class's "kFSEventStreamEventFlag..." constants.
FlagNames flagNamesOf(const host::ClassInfo &watcherClass);

}  // namespace watch

#endif
