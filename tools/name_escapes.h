// Names that are not UTF-8, as the events service carries them in strings: each byte that is not
// part of a well-formed UTF-8 character, and each byte of a character U+EF80..U+EFFF, is the
// private-use character U+EF00 + byte. The README states the rule for every program; this is the
// watcher's own copy of it.
#ifndef FSEVENTS_WATCH_NAME_ESCAPES_H
#define FSEVENTS_WATCH_NAME_ESCAPES_H

#include <string>
#include <string_view>

namespace watch {

// The UTF-8 text that stands for a name's bytes, to hand a path to the class.
std::string textOfName(std::string_view bytes);
// The name's bytes again, from the UTF-8 text of a path the class handed over: each character
// U+EF80..U+EFFF back to its byte; whatever is not well-formed UTF-8 stays as it is.
std::string bytesOfName(std::string_view text);

}  // namespace watch

#endif
