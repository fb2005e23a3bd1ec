// Paths as a terminal may safely show them: a file name can hold any byte but '/' and NUL, and
// control characters in it would move the cursor, retitle the window or worse.
#ifndef FSEVENTS_WATCH_TERMINAL_TEXT_H
#define FSEVENTS_WATCH_TERMINAL_TEXT_H

#include <string>
#include <string_view>

namespace watch {

// Printable UTF-8 stays as it is; a backslash becomes "\\"; newline, tab and carriage return
// become "\n", "\t", "\r"; every other control character and every byte that is not well-formed
// UTF-8 becomes "\xHH" per byte. The result is one line and can be read back unambiguously.
std::string terminalSafe(std::string_view bytes);

}  // namespace watch

#endif
