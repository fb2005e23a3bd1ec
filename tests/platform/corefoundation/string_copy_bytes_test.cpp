// CFStringCreateCopy and CFStringGetBytes as clients call them.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <string>

#include "cf_test_util.h"

namespace {

using cf_test::makeString;
using cf_test::own;

// The string is made immutable first, then mutable, because CFStringCreateCopy takes a different
// path for each: a retain for the first, a new object for the second.
TEST(CFStringCreateCopy, GivesAnImmutableStringBackRetainedAndCopiesAMutableOne) {
  auto immutable = makeString("same");
  auto copy = own(CFStringCreateCopy(nullptr, immutable.get()));
  EXPECT_EQ(copy.get(), immutable.get());
  // One reference is held by immutable and one by copy, so a count of 2 shows a retain.
  EXPECT_EQ(CFGetRetainCount(immutable.get()), 2);

  auto composed = makeString("caf\xC3\xA9");
  auto mutableString = own(CFStringCreateMutableCopy(nullptr, 0, composed.get()));
  auto snapshot = own(CFStringCreateCopy(nullptr, mutableString.get()));
  EXPECT_NE(snapshot.get(), static_cast<CFStringRef>(mutableString.get()));
  // The copy does not follow the mutable string's later changes.
  CFStringNormalize(mutableString.get(), kCFStringNormalizationFormD);
  // Form D splits the é into e and a combining accent, so four UTF-16 units become five. This
  // proves the source did change before the snapshot is checked.
  EXPECT_EQ(CFStringGetLength(mutableString.get()), 5);
  EXPECT_EQ(cf_test::utf8(snapshot.get()), "caf\xC3\xA9");
}

struct BytesCase {
  const char *name;
  std::string text;  // UTF-8
  // Counted in UTF-16 units, not bytes: café is five bytes of UTF-8 but its whole range is {0, 4}.
  CFRange range;
  CFStringEncoding encoding;
  UInt8 lossByte;
  bool external;
  CFIndex maxBufLen;  // -1: measure only (NULL buffer)
  // Units taken from the range, which can differ from the byte count: 4 for café against 5 bytes.
  CFIndex converted;
  std::string bytes;
};

std::ostream &operator<<(std::ostream &out, const BytesCase &c) { return out << c.name; }

class GetBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(GetBytes, ConvertsWholeCharactersUntilTheRangeTheBufferOrALossEnds) {
  const BytesCase &c = GetParam();
  auto string = makeString(c.text);
  // The filler shows where writing stopped. Expected bytes must stay shorter than 64, so that the
  // check one past them stays inside the buffer.
  std::string buffer(64, '\xAA');
  CFIndex used = -1;
  const bool measure = c.maxBufLen < 0;
  const CFIndex converted =
      CFStringGetBytes(string.get(), c.range, c.encoding, c.lossByte, c.external,
                       measure ? nullptr : reinterpret_cast<UInt8 *>(buffer.data()), measure ? 0 : c.maxBufLen, &used);
  EXPECT_EQ(converted, c.converted);
  EXPECT_EQ(used, static_cast<CFIndex>(c.bytes.size()));
  if (!measure) {
    EXPECT_EQ(buffer.substr(0, c.bytes.size()), c.bytes);
    // With room for 2 bytes, "aé" may give only "a"; this byte would then show half of the é.
    EXPECT_EQ(buffer[c.bytes.size()], '\xAA') << "wrote past what it reported";
  }
}

const bool kLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The UTF-16 rows pass explicit lengths because their bytes contain NULs, which would cut a plain
// literal short. The emoji needs 4 bytes and has room for 3, so nothing is converted.
INSTANTIATE_TEST_SUITE_P(
    CFStringGetBytes, GetBytes,
    testing::Values(
        BytesCase{"WholeStringUTF8", "caf\xC3\xA9", {0, 4}, kCFStringEncodingUTF8, 0, false, 64, 4, "caf\xC3\xA9"},
        BytesCase{"ARangeInside", "abcdef", {2, 3}, kCFStringEncodingASCII, 0, false, 64, 3, "cde"},
        BytesCase{"MeasureOnly", "caf\xC3\xA9", {0, 4}, kCFStringEncodingUTF8, 0, false, -1, 4, "caf\xC3\xA9"},
        BytesCase{"StopsAtTheFirstLossWithoutALossByte", "a\xC3\xA9z", {0, 3}, kCFStringEncodingASCII, 0, false, 64, 1,
                  "a"},
        BytesCase{"ALossByteStandsInForIt", "a\xC3\xA9z", {0, 3}, kCFStringEncodingASCII, '?', false, 64, 3, "a?z"},
        BytesCase{"AFullBufferNeverSplitsACharacter", "a\xC3\xA9", {0, 2}, kCFStringEncodingUTF8, 0, false, 2, 1, "a"},
        BytesCase{"ASurrogatePairIsOneCharacter", "\xF0\x9F\x98\x80", {0, 2}, kCFStringEncodingUTF8, 0, false, 3, 0,
                  ""},
        BytesCase{"ExternalUTF16StartsWithAMarkInTheMachinesOrder", "A", {0, 1}, kCFStringEncodingUTF16, 0, true, 64, 1,
                  kLittle ? std::string("\xFF\xFE" "A\0", 4) : std::string("\xFE\xFF\0A", 4)},
        BytesCase{"ExplicitOrderTakesNoMark", "A", {0, 1}, kCFStringEncodingUTF16BE, 0, true, 64, 1,
                  std::string("\0A", 2)},
        BytesCase{"AnEmptyRangeConvertsNothing", "abc", {1, 0}, kCFStringEncodingUTF8, 0, true, 64, 0, ""}),
    [](const testing::TestParamInfo<BytesCase> &info) { return info.param.name; });

// The range {2, 2} ends at 4, past the length of 3. The call aborts in a child process, so the
// test run survives it.
TEST(CFStringGetBytesDeathTest, ARangeOutsideTheStringAborts) {
  EXPECT_DEATH(CFStringGetBytes(CFSTR("abc"), CFRangeMake(2, 2), kCFStringEncodingUTF8, 0, false, nullptr, 0, nullptr),
               "CFStringGetBytes: range out of bounds");
}

}  // namespace
