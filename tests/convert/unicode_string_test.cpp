// Runs once per host version (HOST_VERSION): the roads change at 2012.0 and 2013.0.
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "convert/unicode_string.h"
#include "diag/log.h"
#include "host_fixture.h"
#include "stderr_capture.h"

namespace {

using host::ThrowKind;
namespace encoding = host::encoding;

// The road under test is chosen from the version of the run, so the same expectations hold for an
// old and a new host.
bool hostBuildsWithEncoding() { return HostTest::hostVersion() >= 2012.0; }
const char *const kEachGenerationsService =
    "hosts from 2012.0 on build with REALBuildStringWithEncoding, older ones with REALBuildString";
bool hostReadsUTF32() { return HostTest::hostVersion() >= 2013.0; }

template <class Char>
std::string machineOrderBytes(const std::basic_string<Char> &text) {
  // The character type sets the width: two bytes for each char16_t, four for each char32_t.
  std::string bytes(text.size() * sizeof(Char), '\0');
  memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

// Units are given as plain numbers because several cases need values that are no characters, such
// as 0xD800 or 0x110000, which a string literal cannot spell.
std::string utf32Bytes(const std::vector<uint32_t> &units) {
  return machineOrderBytes(std::u32string(units.begin(), units.end()));
}

std::string repeated(const std::string &text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

class BuildUnicodeStringTest : public HostTest {
 protected:
  host::String build(const std::string &bytes, uint32_t encoding) {
    return adoptString(REALBuildUnicodeString(bytes.data(), static_cast<RBInteger>(bytes.size()), encoding));
  }
  // Meant for input whose result is UTF-8, which is checked on the way. Nullopt stands for a nil
  // string and an empty text for a string that was built without content; the UTF-32 cases depend
  // on the difference.
  std::optional<std::string> utf8Of(const std::string &bytes, uint32_t encoding) {
    host::String built = build(bytes, encoding);
    if (built.isNil()) return std::nullopt;
    EXPECT_EQ(built.encoding(), encoding::kUTF8);
    return built.utf8();
  }
};

TEST_F(BuildUnicodeStringTest, NoBytesGiveNilWithoutAskingTheHost) {
  // A null pointer with a positive count, a zero count and a negative count each end the call
  // early, and none of them raises anything.
  EXPECT_EQ(REALBuildUnicodeString(nullptr, 3, encoding::kUTF8), nullptr);
  EXPECT_EQ(REALBuildUnicodeString("abc", 0, encoding::kUTF8), nullptr);
  EXPECT_EQ(REALBuildUnicodeString("abc", -1, encoding::kUTF8), nullptr);
  EXPECT_EQ(totalServiceCalls(), 0u);
}

TEST_F(BuildUnicodeStringTest, CountsUpTo2147483647AreHandedToTheHost) {
  DebuggingEnabled = true;
  const char *buildService = hostBuildsWithEncoding() ? "REALBuildStringWithEncoding" : "REALBuildString";
  // A failing build does not read the bytes, so one real byte stands for all of them. Both services
  // fail: a build on the other host generation's road reads nothing either.
  host::runtime().failService("REALBuildStringWithEncoding");
  host::runtime().failService("REALBuildString");
  testing_support::StderrCapture log;
  // 2147483647 is the largest count that still reaches the host. One more is refused beforehand,
  // which is why the service count stays at 1 and the only log line comes from the second call.
  EXPECT_EQ(REALBuildUnicodeString("a", INT32_MAX, encoding::kASCII), nullptr);
  EXPECT_EQ(host::runtime().callCount(buildService), 1u) << kEachGenerationsService;
  // The limit is widened to RBInteger before the 1 is added, so the sum is not worked out in 32
  // bits.
  EXPECT_EQ(REALBuildUnicodeString("a", RBInteger{INT32_MAX} + 1, encoding::kASCII), nullptr);
  EXPECT_EQ(host::runtime().callCount(buildService), 1u);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"TQW Debug: Count too big for REALBuildUnicodeString."});
}

TEST_F(BuildUnicodeStringTest, EachCodeIsBuiltAsTheDispatchSays) {
  DebuggingEnabled = true;
  // Text whose bytes are all below 0x80 is recorded as ASCII when it comes as Mac Roman, ISO Latin
  // 1 or of unknown encoding. One higher byte keeps the code given: "a\x8A" stays Mac Roman and
  // reads as aä. UTF-16 and UTF-32 arrive converted to UTF-8, and a code the dispatch does not
  // know is passed on unchanged.
  struct {
    std::string bytes;
    uint32_t encoding;
    uint32_t built;
    std::optional<std::string> text;
  } cases[] = {
      {"abc", encoding::kMacRoman, encoding::kASCII, "abc"},
      {"a\x8A", encoding::kMacRoman, encoding::kMacRoman, "a\xC3\xA4"},
      {"abc", encoding::kUnknown, encoding::kASCII, "abc"},
      {"a\x80", encoding::kUnknown, encoding::kUnknown, std::nullopt},
      {"plain", encoding::kISOLatin1, encoding::kASCII, "plain"},
      {"\xE9", encoding::kISOLatin1, encoding::kISOLatin1, "\xC3\xA9"},
      {"\x80", encoding::kWindowsLatin1, encoding::kWindowsLatin1, "\xE2\x82\xAC"},
      {"abc", encoding::kASCII, encoding::kASCII, "abc"},
      {"caf\xC3\xA9", encoding::kUTF8, encoding::kUTF8, "caf\xC3\xA9"},
      {"abc", 0x0B01, 0x0B01, std::nullopt},
      {machineOrderBytes(std::u16string(u"\u00E9\u20AC\U0001F600")), encoding::kUTF16, encoding::kUTF8,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {machineOrderBytes(std::u32string(U"A\U0001F600")), encoding::kUTF32, encoding::kUTF8, "A\xF0\x9F\x98\x80"},
  };
  testing_support::StderrCapture log;
  for (const auto &c : cases) {
    host::String built = build(c.bytes, c.encoding);
    ASSERT_FALSE(built.isNil()) << c.encoding;
    EXPECT_EQ(built.encoding(), c.built) << c.encoding;
    EXPECT_EQ(built.utf8(), c.text) << c.encoding;
  }
  // 2817 is 0x0B01 in decimal. It is the only line, so text marked as of unknown encoding is not
  // reported the way an unrecognised code is.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"TQW Debug: Unknown encoding in REALBuildUnicodeString 2817"});
  EXPECT_EQ(host::runtime().callCount(hostBuildsWithEncoding() ? "REALBuildString" : "REALBuildStringWithEncoding"),
            0u)
      << kEachGenerationsService;
}

TEST_F(BuildUnicodeStringTest, OlderHostsLeaveTheCodeUnrecordedWhenTheyCannotRecordIt) {
  host::runtime().failService("REALSetStringEncoding");
  host::String built = build("abc", encoding::kUTF8);
  ASSERT_FALSE(built.isNil());
  // A newer host gets the code together with the bytes, so the failing service changes nothing. On
  // an older one the code is set in a second step, and its failure leaves a usable string with no
  // encoding recorded rather than nil.
  EXPECT_EQ(built.encoding(), hostBuildsWithEncoding() ? encoding::kUTF8 : encoding::kUnknown);
}

TEST_F(BuildUnicodeStringTest, UTF16NeedsTheHostsBuildAndConversion) {
  DebuggingEnabled = true;
  const std::string text = machineOrderBytes(std::u16string(u"ab"));
  const char *buildService = hostBuildsWithEncoding() ? "REALBuildStringWithEncoding" : "REALBuildString";
  // The expected log depends on the host: a failed build is reported on older hosts only, while a
  // failed conversion is silent on both. Either one ends in nil.
  struct {
    const char *failing;
    std::vector<std::string> log;
  } cases[] = {
      {"REALConvertString", {}},
      {buildService,
       hostBuildsWithEncoding() ? std::vector<std::string>{}
                                : std::vector<std::string>{"TQW Debug: Out of memory in REALBuildUnicodeStringUTF16."}},
  };
  for (const auto &c : cases) {
    // The reset brings back the service failed for the previous case, so each case has a single
    // cause.
    host::runtime().reset();
    host::runtime().failService(c.failing);
    testing_support::StderrCapture log;
    EXPECT_EQ(utf8Of(text, encoding::kUTF16), std::nullopt) << c.failing;
    EXPECT_EQ(log.messages(), c.log) << c.failing;
  }
}

TEST_F(BuildUnicodeStringTest, UTF32IsReadByThePluginBelow2013AndByTheHostFrom2013) {
  // Below 2013 bad input is repaired: a lone surrogate is dropped, so 0xD800 followed by A gives
  // "A"; a value beyond U+10FFFF becomes U+FFFD, the bytes EF BF BD; and a partial unit at the end
  // is ignored, so 6 bytes give one character. From 2013 on each of these gives nil. Every 4-byte
  // unit outside the first plane becomes two 2-byte units, so 199 of them need 796 bytes and 200
  // need 800, one size on each side of the move to the heap.
  struct {
    const char *what;
    std::string bytes;
    std::optional<std::string> below2013;
    std::optional<std::string> from2013;
  } cases[] = {
      {"a pair", utf32Bytes({0x1F600}), "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a lone surrogate", utf32Bytes({0xD800, 'A'}), "A", std::nullopt},
      {"the edges of each plane", utf32Bytes({0xFFFF, 0x10000, 0x10FFFF}),
       "\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"a lone low surrogate", utf32Bytes({0xDFFF}), "", std::nullopt},
      {"beyond U+10FFFF", utf32Bytes({0x110000, 0xFFFFFFFF}), "\xEF\xBF\xBD\xEF\xBF\xBD", std::nullopt},
      {"6 bytes", utf32Bytes({'A', 'B'}).substr(0, 6), "A", std::nullopt},
      {"3 bytes", utf32Bytes({'A'}).substr(0, 3), "", std::nullopt},
      {"796 bytes of pairs, in the frame", repeated(utf32Bytes({0x10437}), 199), repeated("\xF0\x90\x90\xB7", 199),
       repeated("\xF0\x90\x90\xB7", 199)},
      {"800 bytes of pairs, on the heap", repeated(utf32Bytes({0x10437}), 200), repeated("\xF0\x90\x90\xB7", 200),
       repeated("\xF0\x90\x90\xB7", 200)},
  };
  // Both columns are written out for each case, and the version of the run picks the one that
  // applies.
  for (const auto &c : cases)
    EXPECT_EQ(utf8Of(c.bytes, encoding::kUTF32), hostReadsUTF32() ? c.from2013 : c.below2013) << c.what;
}

TEST_F(BuildUnicodeStringTest, ExceptionsFromTheHostBecomeHostExceptions) {
  DebuggingEnabled = true;
  // The description follows a colon when there is one, and a full stop ends the message when it is
  // empty. Out-of-range errors share the wording of range errors, and something thrown that is no
  // standard exception has no description to add.
  struct {
    ThrowKind kind;
    std::string description;
    const char *className;
    const char *message;
  } cases[] = {
      {ThrowKind::BadAlloc, "no room", "OutOfMemoryException", "Failed to allocate memory: no room"},
      {ThrowKind::BadAlloc, "", "OutOfMemoryException", "Failed to allocate memory."},
      {ThrowKind::RangeError, "r", "OutOfBoundsException", "C++ reports range error: r"},
      {ThrowKind::OutOfRange, "", "OutOfBoundsException", "C++ reports range error."},
      {ThrowKind::OverflowError, "o", "OutOfBoundsException", "C++ reports overflow error: o"},
      {ThrowKind::UnderflowError, "", "OutOfBoundsException", "C++ reports underflow error."},
      {ThrowKind::Exception, "e", "RuntimeException", "C++ Exception: e"},
      {ThrowKind::Exception, "", "RuntimeException", "C++ Exception."},
      {ThrowKind::NonStandard, "", "RuntimeException", "Sorry, but there was an unnamed C++ Exception."},
  };
  const std::string text = machineOrderBytes(std::u16string(u"ab"));
  for (const auto &c : cases) {
    // The conversion is not needed to build the message, so the message gets through.
    host::runtime().throwFromService("REALConvertString", c.kind, c.description);
    testing_support::StderrCapture log;
    EXPECT_EQ(utf8Of(text, encoding::kUTF16), std::nullopt) << c.message;
    // Taking the exception inside the loop keeps each case to its own; a second one raised for the
    // same failure would fail here.
    host::RaisedException raised = takeRaised();
    EXPECT_EQ(raised.className, c.className);
    EXPECT_EQ(raised.message, c.message);
    std::vector<std::string> expectedLog;
    // Debugging is on for every case, yet only the unnamed exception writes a line; the others
    // carry their text in the message alone.
    if (c.kind == ThrowKind::NonStandard) expectedLog.push_back("TQW Debug: Unnamed C++ Exception.");
    EXPECT_EQ(log.messages(), expectedLog) << c.message;
  }
}

TEST_F(BuildUnicodeStringTest, ABuildThatThrowsAgainForTheMessageRaisesWithoutOne) {
  // The message is itself a host string and needs the very service that throws. The second failure
  // must cost only the text, not the exception.
  host::runtime().throwFromService(hostBuildsWithEncoding() ? "REALBuildStringWithEncoding" : "REALBuildString",
                                   ThrowKind::BadAlloc, "no room");
  EXPECT_EQ(utf8Of("abc", encoding::kUTF8), std::nullopt);
  host::RaisedException raised = takeRaised();
  EXPECT_EQ(raised.className, "OutOfMemoryException");
  // Nullopt rather than an empty text: the exception has no message at all.
  EXPECT_EQ(raised.message, std::nullopt);
}

}  // namespace
