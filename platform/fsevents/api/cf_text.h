// Moving text between CFStrings and the paths the service works with, which are bytes.
#ifndef FSEVENTS_STANDIN_CF_TEXT_H
#define FSEVENTS_STANDIN_CF_TEXT_H

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>

namespace fsevents {

// The bytes a client's string names, the escapes of name_bytes.h taken back, so that a name that
// is not UTF-8 is handed in as the very string the service hands out for it; nothing for a value
// that is not a CFString or holds an unpaired surrogate.
std::optional<std::string> bytesOf(CFTypeRef value);
// A new CFString for a path, whatever its bytes, by the escapes of name_bytes.h.
CFStringRef createPathString(const std::string &path);

}  // namespace fsevents

#endif
