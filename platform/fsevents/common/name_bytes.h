// Linux names are bytes and need not be UTF-8, while a CFString holds Unicode text. One rule
// carries any name into a valid string and back to the very same bytes, and two names never
// share a string: each byte that is not part of a well-formed UTF-8 character, and each byte of
// a character U+EF80..U+EFFF (so that a name holding those characters cannot pass for one with
// such bytes), becomes the private-use character U+EF00 + byte; everything else stays as it is.
#ifndef FSEVENTS_STANDIN_NAME_BYTES_H
#define FSEVENTS_STANDIN_NAME_BYTES_H

#include <optional>
#include <string>
#include <string_view>

#include "testable.h"

namespace fsevents {

// The UTF-16 text of any bytes, by the rule above.
FSEVENTS_TESTABLE std::u16string nameText(std::string_view bytes);
// The bytes that `text` stands for: each character U+EF80..U+EFFF back to its byte, every other
// one as UTF-8; nothing when the text holds an unpaired surrogate, which names no bytes.
FSEVENTS_TESTABLE std::optional<std::string> nameBytes(std::u16string_view text);

}  // namespace fsevents

#endif
