// The watcher's own copy of the rule by which the events service carries names that are not
// UTF-8 in strings: the same text as the service's for every name, and back to the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "name_bytes.h"
#include "name_escapes.h"

namespace {

// The service's text for the bytes, as UTF-8, which is what the watcher reads from a host string.
std::string serviceText(const std::string &bytes) {
  std::string utf8;
  for (char16_t unit : fsevents::nameText(bytes)) {
    // The names held against it have at most three bytes: every unit is a character of the BMP.
    if (unit < 0x80) {
      utf8 += static_cast<char>(unit);
    } else if (unit < 0x800) {
      utf8 += static_cast<char>(0xC0 | (unit >> 6));
      utf8 += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (unit >> 12));
      utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return utf8;
}

TEST(NameEscapes, TheWatchersRuleIsTheServicesRule) {
  const struct {
    const char *what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"UTF-8 kept", "/caf\xC3\xA9/\xF0\x9F\x98\x80", "/caf\xC3\xA9/\xF0\x9F\x98\x80"},
      {"Latin-1 byte", "caf\xE9", "caf\xEE\xBF\xA9"},
      {"lowest and highest byte", "\x80\xFF", "\xEE\xBE\x80\xEE\xBF\xBF"},
      {"truncated sequence", "\xE2\x82z", "\xEE\xBF\xA2\xEE\xBE\x82z"},
      {"escape character in a real name", "\xEE\xBE\x80", "\xEE\xBF\xAE\xEE\xBE\xBE\xEE\xBE\x80"},
      {"neighbour kept", "\xEE\xBD\xBF", "\xEE\xBD\xBF"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(watch::textOfName(c.bytes), c.text) << c.what;
    EXPECT_EQ(watch::bytesOfName(c.text), c.bytes) << c.what;
  }
  // Every name of one or two bytes, and of three bytes led by the escapes' neighbourhood (all in
  // the BMP, so serviceText needs no surrogate pairs).
  std::vector<std::string> names;
  for (int a = 0; a < 256; ++a) {
    names.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) {
      names.push_back({static_cast<char>(a), static_cast<char>(b)});
      if (a >= 0xED && a <= 0xEF)
        for (int c = 0; c < 256; ++c) names.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
    }
  }
  for (const std::string &name : names) {
    const std::string text = watch::textOfName(name);
    ASSERT_EQ(text, serviceText(name));
    ASSERT_EQ(watch::bytesOfName(text), name);
  }
}

}  // namespace
