/*
 * Checks how CF strings are decoded from bytes and encoded back, across 8-bit, UTF-8, UTF-16 and
 * UTF-32 encodings. One table maps bytes to the expected text or to a refusal, and a second sends
 * bytes through a string and expects them back unchanged. Single tests then cover the limits:
 * buffers that are too small, characters the target encoding lacks, size estimates that overflow
 * and C strings with invalid text. The UTF-16 and UTF-32 cases in host order are written for a
 * little-endian machine.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "cf_test_util.h"

using cf_test::own;

namespace {

using Bytes = std::vector<UInt8>;

struct DecodeCase {
  const char *name;
  CFStringEncoding encoding;
  Bytes bytes;
  // Passed on as the flag that the bytes come from outside and may open with a byte order mark.
  bool external;
  std::optional<std::u16string> text;  // nothing: NULL expected
};

// Prints the name in place of the raw bytes of the case.
std::ostream &operator<<(std::ostream &out, const DecodeCase &c) { return out << c.name; }

class DecodeBytes : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBytes, GivesTheTextOrNull) {
  const DecodeCase &c = GetParam();
  auto string = own(
      CFStringCreateWithBytes(nullptr, c.bytes.data(), static_cast<CFIndex>(c.bytes.size()), c.encoding, c.external));
  // Null is the whole answer for undecodable input; no partial text is returned.
  if (!c.text) {
    EXPECT_EQ(string, nullptr);
    return;
  }
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(cf_test::characters(string.get()), *c.text);
}

// The mark is treated by encoding: UTF-8 drops it whatever the flag, plain UTF-16 and UTF-32 use
// and drop it only for external bytes, and the BE and LE forms keep it as U+FEFF. External bytes
// without a mark count as big-endian, internal ones as host order, so AC 20 is U+20AC, the euro
// sign. In the UTF16LE case 3D D8 00 DE gives the units D83D and DE00, a surrogate pair for
// U+1F600. Truncated, overlong, lone surrogate and out-of-range input gives null.
INSTANTIATE_TEST_SUITE_P(
    Encodings, DecodeBytes,
    testing::Values(
        DecodeCase{"MacRoman", kCFStringEncodingMacRoman, {0x8A, 0xA5, 0x41}, false, u"ä•A"},
        DecodeCase{"ISOLatin1", kCFStringEncodingISOLatin1, {0xE9, 0x80}, false, u"é\u0080"},
        DecodeCase{"WindowsLatin1", kCFStringEncodingWindowsLatin1, {0x80, 0x9F}, false, u"€Ÿ"},
        DecodeCase{"ASCII", kCFStringEncodingASCII, {'a', 'b', 0x7F}, false, u"ab\u007F"},
        DecodeCase{"ASCIIHighByte", kCFStringEncodingASCII, {'a', 0x80}, false, std::nullopt},
        DecodeCase{"UTF8", kCFStringEncodingUTF8, {0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}, false, u"é\U0001F600"},
        DecodeCase{"UTF8ByteOrderMarkDropped", kCFStringEncodingUTF8, {0xEF, 0xBB, 0xBF, 'A'}, true, u"A"},
        DecodeCase{"UTF8ByteOrderMarkDroppedInternal", kCFStringEncodingUTF8, {0xEF, 0xBB, 0xBF, 'A'}, false, u"A"},
        DecodeCase{"UTF8Truncated", kCFStringEncodingUTF8, {'a', 0xC3}, false, std::nullopt},
        DecodeCase{"UTF8BadContinuation", kCFStringEncodingUTF8, {0xC3, 0x28}, false, std::nullopt},
        DecodeCase{"UTF8Overlong", kCFStringEncodingUTF8, {0xC0, 0xAF}, false, std::nullopt},
        DecodeCase{"UTF8EncodedSurrogate", kCFStringEncodingUTF8, {0xED, 0xA0, 0x80}, false, std::nullopt},
        DecodeCase{"UTF8Empty", kCFStringEncodingUTF8, {}, false, u""},
        DecodeCase{"UTF16ExternalBigEndianMark", kCFStringEncodingUTF16, {0xFE, 0xFF, 0x00, 'A'}, true, u"A"},
        DecodeCase{"UTF16ExternalLittleEndianMark", kCFStringEncodingUTF16, {0xFF, 0xFE, 'A', 0x00}, true, u"A"},
        DecodeCase{"UTF16ExternalWithoutMarkIsBigEndian", kCFStringEncodingUTF16, {0x00, 'A', 0x00, 'B'}, true, u"AB"},
        DecodeCase{"UTF16InternalIsHostOrder", kCFStringEncodingUTF16, {'A', 0x00, 0xAC, 0x20}, false, u"A€"},
        DecodeCase{
            "UTF16InternalKeepsALeadingFEFF", kCFStringEncodingUTF16, {0xFF, 0xFE, 'A', 0x00}, false, u"\uFEFFA"},
        DecodeCase{"UTF16OddByteCount", kCFStringEncodingUTF16, {0x00, 'A', 0x00}, true, std::nullopt},
        DecodeCase{"UTF16LoneSurrogate", kCFStringEncodingUTF16, {0x00, 0xD8, 'A', 0x00}, false, std::nullopt},
        DecodeCase{"UTF16BEKeepsAMark", kCFStringEncodingUTF16BE, {0xFE, 0xFF, 0x00, 'A'}, true, u"\uFEFFA"},
        DecodeCase{"UTF16LE", kCFStringEncodingUTF16LE, {0x3D, 0xD8, 0x00, 0xDE}, true, u"\U0001F600"},
        DecodeCase{"UTF16LEKeepsAMark", kCFStringEncodingUTF16LE, {0xFF, 0xFE, 'A', 0x00}, true, u"\uFEFFA"},
        DecodeCase{"UTF32ExternalBigEndianMark", kCFStringEncodingUTF32, {0, 0, 0xFE, 0xFF, 0, 0, 0, 'A'}, true, u"A"},
        DecodeCase{
            "UTF32ExternalLittleEndianMark", kCFStringEncodingUTF32, {0xFF, 0xFE, 0, 0, 'A', 0, 0, 0}, true, u"A"},
        DecodeCase{
            "UTF32ExternalWithoutMarkIsBigEndian", kCFStringEncodingUTF32, {0, 0x01, 0xF6, 0x00}, true, u"\U0001F600"},
        DecodeCase{"UTF32InternalIsHostOrder", kCFStringEncodingUTF32, {'A', 0, 0, 0}, false, u"A"},
        DecodeCase{"UTF32BeyondUnicode", kCFStringEncodingUTF32, {0, 0, 0x11, 0}, false, std::nullopt},
        DecodeCase{"UTF32Surrogate", kCFStringEncodingUTF32LE, {0x00, 0xD8, 0, 0}, false, std::nullopt},
        DecodeCase{"UTF32Truncated", kCFStringEncodingUTF32BE, {0, 0, 0}, false, std::nullopt},
        DecodeCase{"UTF32BEKeepsAMark", kCFStringEncodingUTF32BE, {0, 0, 0xFE, 0xFF, 0, 0, 0, 'A'}, true, u"\uFEFFA"},
        DecodeCase{"UTF32LE", kCFStringEncodingUTF32LE, {0x00, 0xF6, 0x01, 0x00}, true, u"\U0001F600"},
        DecodeCase{"UnknownEncoding", 0x0B01, {'a'}, false, std::nullopt},
        DecodeCase{"UnknownEncodingEmpty", 0x7FFFFFFF, {}, false, std::nullopt}),
    [](const testing::TestParamInfo<DecodeCase> &info) { return std::string(info.param.name); });

// Bytes come back unchanged through CFString: every byte an 8-bit encoding assigns, and text
// beyond the BMP in each UTF form (the unmarked UTF-16 and UTF-32 in this machine's order).
struct RoundTripCase {
  const char *name;
  CFStringEncoding encoding;
  Bytes bytes;
};

std::ostream &operator<<(std::ostream &out, const RoundTripCase &c) { return out << c.name; }

// Both ends are included. The counter is an int because a UInt8 would wrap from 255 to 0 and the
// loop would never end.
Bytes bytesFrom(int first, int last) {
  Bytes bytes;
  for (int b = first; b <= last; ++b) bytes.push_back(static_cast<UInt8>(b));
  return bytes;
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, BytesComeBackUnchanged) {
  const RoundTripCase &c = GetParam();
  auto string =
      own(CFStringCreateWithBytes(nullptr, c.bytes.data(), static_cast<CFIndex>(c.bytes.size()), c.encoding, false));
  ASSERT_NE(string, nullptr);
  // The estimate leaves out the terminator, hence the extra byte. For the UTF16 case, 3 units give
  // 6 bytes plus 1.
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string.get()), c.encoding) + 1;
  std::vector<char> buffer(static_cast<size_t>(size));
  ASSERT_TRUE(CFStringGetCString(string.get(), buffer.data(), size, c.encoding));
  // The buffer may be longer than the output, as the UTF-8 estimate allows for the widest
  // characters, so only the leading bytes are compared.
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(c.bytes.size())), c.bytes);
  // The terminator is a single zero byte right after the text, in the UTF-16 and UTF-32 forms too.
  EXPECT_EQ(buffer[c.bytes.size()], '\0');
}

// The ranges start at 1, leaving out the NUL byte. ASCII stops at 127 because higher bytes do not
// decode in it, while the other 8-bit encodings must map all the rest both ways. The wide cases
// pair a plain letter with U+1F600, which takes two units in UTF-16 and one in UTF-32.
INSTANTIATE_TEST_SUITE_P(
    Encodings, RoundTrip,
    testing::Values(RoundTripCase{"MacRoman", kCFStringEncodingMacRoman, bytesFrom(1, 255)},
                    RoundTripCase{"ISOLatin1", kCFStringEncodingISOLatin1, bytesFrom(1, 255)},
                    RoundTripCase{"WindowsLatin1", kCFStringEncodingWindowsLatin1, bytesFrom(1, 255)},
                    RoundTripCase{"ASCII", kCFStringEncodingASCII, bytesFrom(1, 127)},
                    RoundTripCase{
                        "UTF8", kCFStringEncodingUTF8, {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
                    RoundTripCase{"UTF16", kCFStringEncodingUTF16, {'a', 0, 0x3D, 0xD8, 0x00, 0xDE}},
                    RoundTripCase{"UTF16BE", kCFStringEncodingUTF16BE, {0, 'a', 0xD8, 0x3D, 0xDE, 0x00}},
                    RoundTripCase{"UTF16LE", kCFStringEncodingUTF16LE, {'a', 0, 0x3D, 0xD8, 0x00, 0xDE}},
                    RoundTripCase{"UTF32", kCFStringEncodingUTF32, {'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0x00}},
                    RoundTripCase{"UTF32BE", kCFStringEncodingUTF32BE, {0, 0, 0, 'a', 0x00, 0x01, 0xF6, 0x00}},
                    RoundTripCase{"UTF32LE", kCFStringEncodingUTF32LE, {'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0x00}}),
    [](const testing::TestParamInfo<RoundTripCase> &info) { return std::string(info.param.name); });

TEST(CFStringGetCString, FailsWhenTheBufferHasNoRoomForTheNul) {
  auto string = cf_test::makeString("aé");  // three bytes of UTF-8
  char buffer[8] = "xxxxxxx";
  // The text would fit in 3 bytes but its NUL would not; 4 is the smallest size that works.
  EXPECT_FALSE(CFStringGetCString(string.get(), buffer, 3, kCFStringEncodingUTF8));
  // A failed call still leaves an empty C string, not the start of the text.
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_TRUE(CFStringGetCString(string.get(), buffer, 4, kCFStringEncodingUTF8));
  EXPECT_STREQ(buffer, "aé");
  // With size 0 there is no room even for the NUL, so the call can only answer false.
  EXPECT_FALSE(CFStringGetCString(string.get(), buffer, 0, kCFStringEncodingUTF8));
}

TEST(CFStringGetCString, FailsWhenACharacterDoesNotConvert) {
  struct Case {
    std::u16string text;
    CFStringEncoding encoding;
  };
  // In the fourth case "a" converts before the lone surrogate fails, so it shows that output
  // already produced is not left in the buffer. The last case has convertible text but an unknown
  // encoding.
  for (const Case &c :
       {Case{u"€", kCFStringEncodingISOLatin1}, Case{u"é", kCFStringEncodingASCII},
        Case{u"\U0001F600", kCFStringEncodingMacRoman}, Case{u"a\xD800", kCFStringEncodingUTF8}, Case{u"a", 0x0B01}}) {
    // Creation from UTF-16 units accepts the lone surrogate, which decoding from UTF-16 bytes
    // refuses, so this is the way to get such a string.
    auto string = own(CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(c.text.data()),
                                                   static_cast<CFIndex>(c.text.size())));
    char buffer[32] = "untouched";
    EXPECT_FALSE(CFStringGetCString(string.get(), buffer, sizeof buffer, c.encoding)) << c.encoding;
    EXPECT_EQ(buffer[0], '\0');
  }
}

TEST(CFStringGetMaximumSizeForEncoding, CoversTheWidestCharacter) {
  // Sizes are per UTF-16 unit. Three bytes each is enough for UTF-8, since a character of four
  // bytes takes two units and so is allowed six.
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF8), 30);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF16), 20);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF32), 40);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingMacRoman), 10);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, 0x0B01), kCFNotFound);
  // Three times this length does not fit in a CFIndex, so the answer is kCFNotFound and not a
  // wrapped size.
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(LONG_MAX / 2, kCFStringEncodingUTF8), kCFNotFound);
}

TEST(CFStringCreateWithCString, ReadsUpToTheNulAndRejectsInvalidText) {
  auto string = own(CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingUTF8));
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(cf_test::characters(string.get()), u"café");
  // E9 opens a three-byte sequence in UTF-8, and the string ends before the rest of it. The same
  // byte is a whole "é" in ISO Latin 1, so the next call succeeds.
  EXPECT_EQ(CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingUTF8), nullptr);
  auto latin = own(CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingISOLatin1));
  EXPECT_EQ(cf_test::characters(latin.get()), u"café");
}

}  // namespace
