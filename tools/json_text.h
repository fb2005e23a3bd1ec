// JSON string literals for paths, which are bytes and need not be valid UTF-8.
#ifndef FSEVENTS_WATCH_JSON_TEXT_H
#define FSEVENTS_WATCH_JSON_TEXT_H

#include <string>
#include <string_view>

namespace watch {

// The quoted literal: '"' and '\' escaped, control characters (C0, DEL, C1) as \uXXXX or their
// short forms, so that no control character reaches a terminal either. JSON text must be
// UTF-8, so a byte that is not well-formed UTF-8 becomes U+FFFD.
std::string jsonString(std::string_view bytes);

}  // namespace watch

#endif
