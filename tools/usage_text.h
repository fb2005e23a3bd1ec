// What --help prints.
#ifndef FSEVENTS_WATCH_USAGE_TEXT_H
#define FSEVENTS_WATCH_USAGE_TEXT_H

#include <string>

namespace watch {

// `defaultPlugin` is the library loaded when neither --plugin nor FSEVENTS_PLUGIN names one.
std::string usageText(const std::string &defaultPlugin);

}  // namespace watch

#endif
