// Moving text between CFStrings and the UTF-8 paths the service works with.
#ifndef FSEVENTS_STANDIN_CF_TEXT_H
#define FSEVENTS_STANDIN_CF_TEXT_H

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>

namespace fsevents {

// The string's UTF-8 text; nothing for a value that is not a CFString.
std::optional<std::string> utf8Text(CFTypeRef value);
// A new CFString of the path. Linux names are bytes, not always UTF-8: those that are not are
// taken as Latin-1, so every path has a string.
CFStringRef createPathString(const std::string &path);

}  // namespace fsevents

#endif
