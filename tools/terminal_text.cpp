/*
 * Makes a name printable on a terminal: plain characters pass through, while control characters
 * and malformed bytes become visible escapes. It goes through the bytes once, with a short path
 * for printable ASCII.
 */
#include "terminal_text.h"

#include <cstdio>

#include "utf8_sequence.h"

namespace watch {

namespace {

void appendHexBytes(std::string &out, std::string_view bytes) {
  for (char byte : bytes) {
    char text[8];
    // The cast keeps a negative char from being widened to eight hex digits; "\x9B" and its
    // terminator fit in the buffer.
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned char>(byte));
    out += text;
  }
}

void appendControl(std::string &out, char32_t c, std::string_view bytes) {
  switch (c) {
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      appendHexBytes(out, bytes);
  }
}

}  // namespace

std::string terminalSafe(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {  // most paths are only this
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const Utf8Character c = readUtf8Character(bytes, i);
    if (c.length == 0) {
      // Only one byte is given up, and decoding resumes at the next, so a valid character after a
      // bad byte survives.
      appendHexBytes(out, bytes.substr(i, 1));
      ++i;
      continue;
    }
    const std::string_view encoded = bytes.substr(i, c.length);
    // Doubled so that a backslash and 'n' in a name cannot be mistaken for an escaped newline.
    if (c.codePoint == '\\')
      out += "\\\\";
    else if (isControlCharacter(c.codePoint))
      appendControl(out, c.codePoint, encoded);
    else
      out += encoded;
    i += c.length;
  }
  return out;
}

}  // namespace watch
