/*
 * Turns host strings into CFStrings and checks the text that comes out. Two roads lead there: the
 * host's own conversion, and a byte road that locks the string, fetches its bytes and decodes them
 * by encoding. Tests pick the byte road by making the host's conversion fail or by removing it,
 * then take away one further service at a time. The convert helper owns the CFString and compares
 * lock and unlock counts, so a lock left behind fails whichever test uses it.
 */
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "convert/rbstring_to_cfstring.h"
#include "host_fixture.h"

namespace {

using host::encoding::kISOLatin1;
using host::encoding::kMacRoman;
using host::encoding::kUnknown;
using host::encoding::kUTF16;
using host::encoding::kUTF32;
using host::encoding::kUTF8;
using host::encoding::kWindowsLatin1;

std::string machineOrderBytes(const std::u32string &text) {
  std::string bytes(text.size() * 4, '\0');
  // Copying the units as they lie in memory gives the byte order of the machine running the test,
  // which is what a UTF-32 string without a byte order mark is read in.
  memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

class RBString2CFStringTest : public HostTest {
 protected:
  // The text of the CFString made from a host string, nothing for nil; the host string keeps no
  // extra lock whatever the road.
  std::optional<std::u16string> convert(const std::string &bytes, uint32_t encoding) {
    host::String string = host::String::withEncoding(bytes, encoding);
    CFHolder<CFStringRef> converted(RBString2CFString(handleOf<REALstring>(string)));
    EXPECT_EQ(host::runtime().callCount("REALLockString"), host::runtime().callCount("REALUnlockString"));
    // Nothing stands for a null CFString only; a converted empty string comes back as an empty
    // text, and the cases below rely on the difference.
    if (!converted) return std::nullopt;
    return textOf(converted.get());
  }
};

TEST_F(RBString2CFStringTest, NilGivesNilAndCallsNoService) {
  EXPECT_EQ(RBString2CFString(nullptr), nullptr);
  EXPECT_EQ(totalServiceCalls(), 0u);
}

TEST_F(RBString2CFStringTest, TheHostConvertsStringsOfAKnownEncoding) {
  EXPECT_EQ(convert("caf\xC3\xA9", kUTF8), u"café");
  // No bytes fetched and no lock taken: the host's conversion did the whole job.
  EXPECT_EQ(host::runtime().callCount("StringGetCString"), 0u);
  EXPECT_EQ(host::runtime().callCount("REALLockString"), 0u);
}

TEST_F(RBString2CFStringTest, StringsOfNoKnownEncodingAreReadAsMacRomanWithoutAskingTheHost) {
  // In Mac Roman 0x80 is Ä and 0xA5 is the bullet, so both bytes show which table was used.
  EXPECT_EQ(convert("\x80\xA5", kUnknown), u"Ä•");
  EXPECT_EQ(host::runtime().callCount("REALGetStringCFString"), 0u);
}

TEST_F(RBString2CFStringTest, TheByteRoadReadsEachEncoding) {
  host::runtime().failService("REALGetStringCFString");
  // Literals with zero bytes inside carry an explicit length, since they would otherwise end at
  // the first zero. Seven bytes of UTF-16 hold three whole units and half of a fourth, giving ABC.
  // In the invalid UTF-8 case 0xC3 opens a two-byte sequence that 0x28 cannot continue, so the
  // result is null, while zero bytes give an empty string.
  struct {
    const char *what;
    std::string bytes;
    uint32_t encoding;
    std::optional<std::u16string> text;
  } cases[] = {
      {"Mac Roman", "\x8E", kMacRoman, u"é"},
      {"ISO Latin 1", "\xE9", kISOLatin1, u"é"},
      {"Windows Latin 1", "\x80", kWindowsLatin1, u"€"},
      {"UTF-8", "\xE2\x82\xAC", kUTF8, u"€"},
      {"invalid UTF-8", "\xC3\x28", kUTF8, std::nullopt},
      {"UTF-16 of 7 bytes: the odd byte is ignored", std::string("A\0B\0C\0D", 7), kUTF16, u"ABC"},
      {"UTF-32 in the machine's order", machineOrderBytes(U"A\U0001F600"), kUTF32, u"A\U0001F600"},
      {"UTF-32 after a little-endian mark", std::string("\xFF\xFE\0\0" "A\0\0\0", 8), kUTF32, u"A"},
      {"UTF-32 after a big-endian mark", std::string("\0\0\xFE\xFF" "\0\0\0A", 8), kUTF32, u"A"},
      {"zero bytes", "", kUTF8, u""},
      {"zero UTF-16 bytes", "", kUTF16, u""},
      {"any other code as it stands", "abc", host::encoding::kASCII, u"abc"},
  };
  for (const auto &c : cases) EXPECT_EQ(convert(c.bytes, c.encoding), c.text) << c.what;
  // Without this check the table could pass through a host conversion that still worked.
  EXPECT_GT(host::runtime().callCount("StringGetCString"), 0u);
}

TEST_F(RBString2CFStringTest, AHostWithoutTheConversionServiceTakesTheByteRoad) {
  REQUIRE_PROCESS_OF_ITS_OWN();
  host::runtime().removeService("REALGetStringCFString");
  EXPECT_EQ(convert("\xE9t\xE9", kISOLatin1), u"été");
}

TEST_F(RBString2CFStringTest, WithoutTheEncodingServiceTheBytesAreReadAsMacRoman) {
  REQUIRE_PROCESS_OF_ITS_OWN();
  host::runtime().removeService("REALGetStringEncoding");
  host::runtime().failService("REALGetStringCFString");
  // The two bytes are é in UTF-8 but √ and © in Mac Roman, so the result tells that the encoding
  // given to the string was not seen.
  EXPECT_EQ(convert("\xC3\xA9", kUTF8), u"√©");
}

TEST_F(RBString2CFStringTest, WithoutLenBTheStringReadsAsEmpty) {
  REQUIRE_PROCESS_OF_ITS_OWN();
  host::runtime().removeService("LenB( s as string ) as integer");
  host::runtime().failService("REALGetStringCFString");
  // A length that cannot be had counts as zero, which gives an empty string; bytes that cannot be
  // had give nil, as the next test shows.
  EXPECT_EQ(convert("abc", kUTF8), u"");
}

TEST_F(RBString2CFStringTest, BytesThatCannotBeHadGiveNil) {
  REQUIRE_PROCESS_OF_ITS_OWN();
  host::runtime().removeService("StringGetCString");
  host::runtime().failService("REALGetStringCFString");
  EXPECT_EQ(convert("abc", kUTF8), std::nullopt);
}

// The host is asked for the bytes before their count; a host service that throws on the way takes
// the lock with it.
TEST_F(RBString2CFStringTest, TheByteRoadAsksForTheBytesFirstAndUnlocksWhenAServiceThrows) {
  host::runtime().failService("REALGetStringCFString");
  host::runtime().throwFromService("StringGetCString", host::ThrowKind::RangeError);
  host::String string = host::String::withEncoding("abc", kUTF8);
  // The conversion is called directly because the exception leaves RBString2CFString and would
  // skip the lock check inside convert; the counts are compared by hand below.
  EXPECT_THROW(RBString2CFString(handleOf<REALstring>(string)), std::range_error);
  EXPECT_EQ(host::runtime().callCount("LenB( s as string ) as integer"), 0u)
      << "LenB was asked before StringGetCString";
  EXPECT_EQ(host::runtime().callCount("REALLockString"), 1u);
  EXPECT_EQ(host::runtime().callCount("REALUnlockString"), 1u);
}

// An unlock without the lock would give up a reference the plug-in does not hold.
TEST_F(RBString2CFStringTest, AHostThatCannotLockIsNotUnlocked) {
  REQUIRE_PROCESS_OF_ITS_OWN();
  host::runtime().removeService("REALLockString");
  host::runtime().failService("REALGetStringCFString");
  EXPECT_EQ(convert("abc", kUTF8), u"abc");
  EXPECT_EQ(host::runtime().callCount("REALUnlockString"), 0u);
}

TEST_F(RBString2CFStringTest, AHostWithoutLockingStillConverts) {
  REQUIRE_PROCESS_OF_ITS_OWN();
  host::runtime().removeService("REALLockString");
  host::runtime().removeService("REALUnlockString");
  host::runtime().failService("REALGetStringCFString");
  EXPECT_EQ(convert("abc", kUTF8), u"abc");
}

}  // namespace
