// Paths are bytes: what reaches a terminal or a JSON reader must be safe and readable back.
#include <gtest/gtest.h>

#include <string>

#include "json_text.h"
#include "terminal_text.h"
#include "uuid_text.h"

namespace {

// One input with the text that both functions must make of it, so the two tests below run over the
// same bytes and a new row is checked for the terminal and for JSON alike.
struct TextCase {
  const char *what;
  std::string bytes;
  std::string terminal;
  std::string json;
};

// Bytes that are not valid UTF-8 are replaced one at a time: E2 82 at the end of a name gives two
// hex escapes for the terminal and two U+FFFD in JSON. Some literals are split in two because a
// C++ hex escape takes every hex digit that follows: unsplit, the CSI row would read 9B2 as one
// value.
const TextCase kCases[] = {
    {"plain", "/tmp/a b.txt", "/tmp/a b.txt", "\"/tmp/a b.txt\""},
    {"utf8 kept", "/tmp/caf\xC3\xA9/\xF0\x9F\x98\x80", "/tmp/caf\xC3\xA9/\xF0\x9F\x98\x80",
     "\"/tmp/caf\xC3\xA9/\xF0\x9F\x98\x80\""},
    {"newline tab return", "a\nb\tc\rd", "a\\nb\\tc\\rd", "\"a\\nb\\tc\\rd\""},
    {"escape sequence", "x\x1B]0;owned\x07y", "x\\x1B]0;owned\\x07y", "\"x\\u001b]0;owned\\u0007y\""},
    {"DEL", "a\x7F", "a\\x7F", "\"a\\u007f\""},
    {"C1 control (CSI)", "a\xC2\x9B" "2J", "a\\xC2\\x9B2J", "\"a\\u009b2J\""},
    {"backslash and quote", "a\\b\"c", "a\\\\b\"c", "\"a\\\\b\\\"c\""},
    {"invalid byte", "a\xFF" "b", "a\\xFFb", "\"a\xEF\xBF\xBD" "b\""},
    {"truncated sequence", "a\xE2\x82", "a\\xE2\\x82", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"overlong slash", "\xC0\xAF", "\\xC0\\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80",
     "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"empty", "", "", "\"\""},
};

TEST(SafeText, TerminalTextHasNoControlCharacters) {
  for (const TextCase &c : kCases) EXPECT_EQ(watch::terminalSafe(c.bytes), c.terminal) << c.what;
}

TEST(SafeText, JsonStringsAreEscapedUtf8) {
  for (const TextCase &c : kCases) EXPECT_EQ(watch::jsonString(c.bytes), c.json) << c.what;
}

// Sixteen different bytes, so that one out of place shows. Dashes follow bytes 4, 6, 8 and 10, and
// the hex digits are upper case.
TEST(SafeText, UuidInItsUsualForm) {
  EXPECT_EQ(watch::uuidText({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,
                             0xEE, 0xFF}),
            "00112233-4455-6677-8899-AABBCCDDEEFF");
}

}  // namespace
