// The stream's creation flags, made from the options with the class's own constants.
#ifndef FSEVENTS_WATCH_CREATE_FLAGS_H
#define FSEVENTS_WATCH_CREATE_FLAGS_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "watch_options.h"

namespace watch {

// The creation flags the options ask for, by their names without "kFSEventStreamCreateFlag".
std::vector<std::string_view> chosenCreateFlags(const WatchOptions &options);

// `constant` gives the value of a constant of the class by name ("kFSEventStreamCreateFlagNoDefer").
std::int64_t createFlags(const WatchOptions &options, const std::function<std::int64_t(std::string_view)> &constant);

}  // namespace watch

#endif
