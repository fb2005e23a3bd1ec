// Reading UTF-8 one character at a time, strictly: paths on Linux are bytes, and a byte that is
// not part of a well-formed sequence must be shown as what it is, never passed on raw.
#ifndef FSEVENTS_WATCH_UTF8_SEQUENCE_H
#define FSEVENTS_WATCH_UTF8_SEQUENCE_H

#include <cstddef>
#include <string_view>

namespace watch {

struct Utf8Character {
  char32_t codePoint;
  std::size_t length;  // bytes taken; 0 when the bytes at that place are no well-formed character
};

// The character that starts at `position`; rejects overlong forms, surrogates and values above
// U+10FFFF.
Utf8Character readUtf8Character(std::string_view bytes, std::size_t position);

// Whether every byte belongs to a well-formed character.
bool isUtf8(std::string_view bytes);

// Characters that move the cursor or start a terminal command: C0, DEL and C1.
inline bool isControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace watch

#endif
