/*
 * Checks the conversion of CFString text to host strings: UTF-8 up to the first zero, and nil for
 * empty, null or unencodable text. Each case builds a CFString from UTF-16 units, converts it and
 * compares the bytes. Lengths cluster around 99 and 100 units, where the buffer changes from frame
 * to heap.
 */
#include <optional>
#include <string>

#include "convert/cfstring_to_rbstring.h"
#include "host_fixture.h"

namespace {

class CFString2RBStringTest : public HostTest {
 protected:
  // Maps nil to nullopt, so that a nil result cannot pass for an empty string; any other result
  // must also be marked as UTF-8.
  std::optional<std::string> convert(CFStringRef string) {
    host::String converted = adoptString(CFString2RBString(string));
    if (converted.isNil()) return std::nullopt;
    EXPECT_EQ(converted.encoding(), host::encoding::kUTF8);
    return converted.utf8();
  }
};

std::u16string repeated(const std::u16string &text, size_t times) {
  std::u16string all;
  for (size_t i = 0; i < times; ++i) all += text;
  return all;
}

std::string repeated(const std::string &text, size_t times) {
  std::string all;
  for (size_t i = 0; i < times; ++i) all += text;
  return all;
}

TEST_F(CFString2RBStringTest, TextComesOverAsUTF8UpToItsFirstZero) {
  struct {
    const char *what;
    std::u16string text;
    std::optional<std::string> converted;
  } cases[] = {
      {"empty", u"", std::nullopt},
      {"a leading U+0000", std::u16string(u"\0abc", 4), std::nullopt},
      {"an inner U+0000", std::u16string(u"ab\0c", 4), "ab"},
      {"99 units, in the frame", repeated(u"\u20AC", 99), repeated("\xE2\x82\xAC", 99)},
      {"100 units, on the heap", repeated(u"\u20AC", 100), repeated("\xE2\x82\xAC", 100)},
      {"pairs past the frame", repeated(u"\U0001F600", 60), repeated("\xF0\x9F\x98\x80", 60)},
  };
  // The pair case counts in units, not characters: 60 characters of two units each make 120 units,
  // past the limit of 99, and 240 UTF-8 bytes.
  for (const auto &c : cases) {
    CFHolder<CFStringRef> string = makeCFString(c.text);
    EXPECT_EQ(convert(string.get()), c.converted) << c.what;
  }
}

// Three UTF-8 bytes per unit. The frame buffer, for up to 99 units, offers 600 bytes: 200 such
// units and the terminating zero would not fit by one byte.
TEST_F(CFString2RBStringTest, TextOfThreeUTF8BytesPerUnitComesOverWholeOnEitherSideOfTheFrameLimit) {
  for (size_t units : {99, 100, 199, 200, 201}) {
    CFHolder<CFStringRef> string = makeCFString(repeated(u"\u4E2D", units));
    EXPECT_EQ(convert(string.get()), repeated("\xE4\xB8\xAD", units)) << units << " units";
  }
}

TEST_F(CFString2RBStringTest, NilGivesNil) { EXPECT_EQ(CFString2RBString(nullptr), nullptr); }

// A high surrogate with no low one after it cannot be encoded. The zero call count shows that the
// failure is noticed before the host is asked for anything.
TEST_F(CFString2RBStringTest, TextThatHasNoUTF8FormGivesNil) {
  const UniChar loneSurrogate[] = {'a', 0xD800};
  CFHolder<CFStringRef> string(CFStringCreateWithCharacters(nullptr, loneSurrogate, 2));
  EXPECT_EQ(convert(string.get()), std::nullopt);
  EXPECT_EQ(totalServiceCalls(), 0u);
}

}  // namespace
