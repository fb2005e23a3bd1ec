/*
 * Quotes bytes as a JSON string, one character at a time: quotes, backslashes and control
 * characters are escaped, other valid UTF-8 is copied, and invalid bytes become U+FFFD.
 */
#include "json_text.h"

#include <cstdio>

#include "utf8_sequence.h"

namespace watch {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

void appendControl(std::string &out, char32_t c) {
  switch (c) {
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default: {
      char text[8];
      std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(c));
      out += text;
    }
  }
}

}  // namespace

std::string jsonString(std::string_view bytes) {
  std::string out = "\"";
  out.reserve(bytes.size() + 2);
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Character c = readUtf8Character(bytes, i);
    if (c.length == 0) {
      out += kReplacementCharacter;
      // Skips a single byte, so reading resumes at the very next one; adding the length of 0 would
      // loop forever.
      ++i;
      continue;
    }
    if (c.codePoint == '"' || c.codePoint == '\\') {
      out += '\\';
      out += static_cast<char>(c.codePoint);
    } else if (isControlCharacter(c.codePoint)) {
      appendControl(out, c.codePoint);
    } else {
      out.append(bytes, i, c.length);
    }
    i += c.length;
  }
  out += '"';
  return out;
}

}  // namespace watch
