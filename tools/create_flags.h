// The stream's creation flags, made from the options with the class's own constants.
#ifndef FSEVENTS_WATCH_CREATE_FLAGS_H
#define FSEVENTS_WATCH_CREATE_FLAGS_H

#include <cstdint>
#include <functional>
#include <string_view>

#include "watch_options.h"

namespace watch {

// `constant` gives the value of a constant of the class by name ("kFSEventStreamCreateFlagNoDefer").
std::int64_t createFlags(const WatchOptions &options, const std::function<std::int64_t(std::string_view)> &constant);

}  // namespace watch

#endif
