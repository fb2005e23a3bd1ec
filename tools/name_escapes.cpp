/*
 * Converts a name's bytes to valid UTF-8 and back without loss. Both directions walk the input one
 * character at a time and copy ordinary characters unchanged; only malformed bytes and the escape
 * characters themselves are rewritten, so the two loops must agree on the same range.
 */
#include "name_escapes.h"

#include "utf8_sequence.h"

namespace watch {

namespace {

constexpr char32_t kEscapeBase = 0xEF00;

bool isEscape(char32_t c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

// U+EF80..U+EFFF in UTF-8: EE, then the two trail bytes of 0xEF00 + byte.
void appendEscape(std::string &text, unsigned char byte) {
  // Byte 0x80 becomes U+EF80, written EE BE 80; byte 0xFF becomes U+EFFF, written EE BF BF.
  const char32_t c = kEscapeBase + byte;
  text += '\xEE';
  text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  text += static_cast<char>(0x80 | (c & 0x3F));
}

}  // namespace

std::string textOfName(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Character c = readUtf8Character(bytes, i);
    if (c.length == 0) {
      appendEscape(text, static_cast<unsigned char>(bytes[i++]));
      continue;
    }
    // A name that really contains an escape character has its three bytes escaped one by one;
    // copied as it is, it would come back as a single byte.
    if (isEscape(c.codePoint)) {
      for (std::size_t k = 0; k < c.length; ++k) appendEscape(text, static_cast<unsigned char>(bytes[i + k]));
    } else {
      text.append(bytes, i, c.length);
    }
    i += c.length;
  }
  return text;
}

std::string bytesOfName(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Character c = readUtf8Character(text, i);
    if (c.length == 0) {
      bytes += text[i++];
      continue;
    }
    if (isEscape(c.codePoint))
      bytes += static_cast<char>(c.codePoint - kEscapeBase);
    else
      bytes.append(text, i, c.length);
    i += c.length;
  }
  return bytes;
}

}  // namespace watch
