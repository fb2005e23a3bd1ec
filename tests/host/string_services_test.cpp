// String services: building, the encodings host strings carry (converted by ICU), the byte view,
// LenB and the CFString a host hands out.
#include <CoreFoundation/CoreFoundation.h>
#include <gmock/gmock.h>

#include "host_test.h"

namespace {

using namespace host::encoding;

using StringServicesTest = HostRuntimeTest;

// Takes the length from LenB and not from a terminating zero, because UTF-16 and UTF-32 text has
// zero bytes inside. LenB has to be fetched through the global method loader, since the resolver
// does not offer it. The string must not be nil.
std::string bytesThroughServices(const host::String &string) {
  auto loadGlobal = service<c::LoadGlobalMethod>("REALLoadGlobalMethod");
  auto lenB = reinterpret_cast<c::LenB>(loadGlobal(nullptr, "LenB( s as string ) as integer"));
  const char *bytes = service<c::StringGetCString>("StringGetCString")(string.handle());
  return std::string(bytes, static_cast<std::size_t>(lenB(string.handle())));
}

// The result is a new string with its own reference, and the source keeps its own. A null answer
// becomes a nil string.
host::String convert(const host::String &string, std::uint32_t encoding) {
  return host::String::adopt(service<c::ConvertString>("REALConvertString")(string.handle(), encoding));
}

TEST_F(StringServicesTest, ConvertsBetweenEveryEncodingAHostStringCarries) {
  struct Case {
    const char *utf8;
    std::uint32_t target;
    std::optional<std::string> bytes;  // nothing: the text has no form there
  };
  // Texts with zero bytes are given with their length, or the literal would end at the first zero.
  // U+1F600 becomes the surrogates D83D DE00 in UTF-16, stored low byte first as 3D D8 00 DE, and
  // 0001F600 in UTF-32, stored as 00 F6 01 00. Plain kUTF16 and kUTF32 use that same byte order
  // and add no byte order mark. The euro sign has a byte in Windows Latin 1 but none in ISO Latin
  // 1.
  const Case cases[] = {
      {"A\xC3\xA9", kMacRoman, std::string("A\x8E")},
      {"A\xC3\xA9", kISOLatin1, std::string("A\xE9")},
      {"A\xC3\xA9", kWindowsLatin1, std::string("A\xE9")},
      {"\xE2\x82\xAC", kWindowsLatin1, std::string("\x80")},
      {"\xE2\x82\xAC", kISOLatin1, std::nullopt},
      {"Az", kASCII, std::string("Az")},
      {"A\xC3\xA9", kASCII, std::nullopt},
      {"A\xC3\xA9", kUTF8, std::string("A\xC3\xA9")},
      {"A\xC3\xA9", kUTF16, std::string("A\0\xE9\0", 4)},
      {"A\xC3\xA9", kUTF16LE, std::string("A\0\xE9\0", 4)},
      {"A\xC3\xA9", kUTF16BE, std::string("\0A\0\xE9", 4)},
      {"\xF0\x9F\x98\x80", kUTF16, std::string("\x3D\xD8\x00\xDE", 4)},
      {"\xF0\x9F\x98\x80", kUTF32, std::string("\x00\xF6\x01\x00", 4)},
      {"\xF0\x9F\x98\x80", kUTF32LE, std::string("\x00\xF6\x01\x00", 4)},
      {"\xF0\x9F\x98\x80", kUTF32BE, std::string("\x00\x01\xF6\x00", 4)},
      {"A", 0x0B01, std::nullopt},
  };
  for (const Case &test : cases) {
    host::String converted = convert(buildString(test.utf8), test.target);
    SCOPED_TRACE(testing::Message() << test.utf8 << " to 0x" << std::hex << test.target);
    // A missing expectation stands for a nil result. A mismatch must stop the test, since the
    // lines below read both values.
    ASSERT_EQ(converted.isNil(), !test.bytes);
    if (!test.bytes) continue;
    EXPECT_EQ(bytesThroughServices(converted), *test.bytes);
    // The result carries the encoding that was asked for, so kUTF16 is not reported as kUTF16LE
    // although the bytes are the same.
    EXPECT_EQ(service<c::GetStringEncoding>("REALGetStringEncoding")(converted.handle()), test.target);
    EXPECT_EQ(convert(converted, kUTF8).utf8(), test.utf8);  // and back
  }
}

TEST_F(StringServicesTest, ConvertsNothingItCannotRead) {
  // C3 opens a two-byte sequence, but 28 is no continuation byte. The conversion is refused as a
  // whole; no replacement character appears.
  EXPECT_TRUE(convert(buildString("\xC3\x28"), kUTF16).isNil());    // invalid UTF-8
  EXPECT_TRUE(convert(buildString("A", kUnknown), kUTF8).isNil());  // no known encoding
  // A nil string passes a null handle, which is answered with null and raises no ledger fault.
  EXPECT_TRUE(convert(host::String(), kUTF8).isNil());
}

TEST_F(StringServicesTest, BuildsWithoutAnEncodingAndSetsOneLater) {
  auto build = service<c::BuildString>("REALBuildString");
  // The literal is four bytes long, with E9 as the last one. Without an encoding the bytes are
  // kept but have no meaning as text, so utf8() below gives nothing.
  host::String string = host::String::adopt(build("caf\xE9", 4));
  auto encodingOf = service<c::GetStringEncoding>("REALGetStringEncoding");
  EXPECT_EQ(encodingOf(string.handle()), kUnknown);
  EXPECT_EQ(string.utf8(), std::nullopt);
  // Setting the encoding relabels the bytes and converts nothing. E9 read as ISO Latin 1 is
  // U+00E9, which utf8() then gives as C3 A9.
  service<c::SetStringEncoding>("REALSetStringEncoding")(string.handle(), kISOLatin1);
  EXPECT_EQ(encodingOf(string.handle()), kISOLatin1);
  EXPECT_EQ(string.utf8(), "caf\xC3\xA9");
  // A negative length, or a null pointer with a length above zero, builds no string and leaves no
  // reference behind.
  EXPECT_TRUE(host::String::adopt(build("x", -1)).isNil());
  EXPECT_TRUE(host::String::adopt(build(nullptr, 1)).isNil());
}

TEST_F(StringServicesTest, ShowsTheBytesInPlaceWithLenBCountingThem) {
  // The length is given so that the zero in the middle stays part of the string.
  host::String string = buildString(std::string("a\0b", 3));
  const char *bytes = service<c::StringGetCString>("StringGetCString")(string.handle());
  // Asking twice gives the same address, so the caller sees the string's own bytes and has nothing
  // to free.
  EXPECT_EQ(bytes, service<c::StringGetCString>("StringGetCString")(string.handle()));
  EXPECT_EQ(bytesThroughServices(string), std::string("a\0b", 3));
  // Index 3 lies just past the three counted bytes. The host keeps a zero there for C callers, and
  // LenB leaves it out.
  EXPECT_EQ(bytes[3], '\0');
  EXPECT_EQ(bytesThroughServices(buildString("")), "");
}

TEST_F(StringServicesTest, OffersOnlyLenBAsAGlobalFunction) {
  auto loadGlobal = service<c::LoadGlobalMethod>("REALLoadGlobalMethod");
  // The declaration is matched by its meaning: letter case, blanks and the parameter's name may
  // differ. The function name, the result type and the absence of a module do count, as the next
  // lines show. Text that is no declaration is answered with null, not with an exception.
  EXPECT_NE(loadGlobal(nullptr, "lenb(text As String) As Integer"), nullptr);
  EXPECT_EQ(loadGlobal("SomeModule", "LenB( s as string ) as integer"), nullptr);
  EXPECT_EQ(loadGlobal(nullptr, "Len( s as string ) as integer"), nullptr);
  EXPECT_EQ(loadGlobal(nullptr, "LenB( s as string ) as double"), nullptr);
  EXPECT_EQ(loadGlobal(nullptr, "not a declaration("), nullptr);
}

TEST_F(StringServicesTest, HandsOutACFStringOfTheTextTheCallerReleases) {
  auto toCF = service<c::GetStringCFString>("REALGetStringCFString");
  struct Case {
    host::String string;
    std::optional<std::u16string> text;
  };
  // The first three rows reach the same text from UTF-8, MacRoman and UTF-16 bytes. An empty
  // string still gives a CFString, of length 0, while unreadable bytes, an unknown encoding and a
  // nil string give null.
  const Case cases[] = {
      {buildString("A\xC3\xA9"), u"A\u00E9"},
      {buildString("A\x8E", kMacRoman), u"A\u00E9"},
      {buildString(std::string("A\0\xE9\0", 4), kUTF16), u"A\u00E9"},
      {buildString(""), u""},
      {buildString("\xC3\x28"), std::nullopt},
      {buildString("A", kUnknown), std::nullopt},
      {host::String(), std::nullopt},
  };
  for (const Case &test : cases) {
    auto string = static_cast<CFStringRef>(toCF(test.string.handle(), 0));
    ASSERT_EQ(string == nullptr, !test.text);
    if (!string) continue;
    // CFStringGetLength counts UTF-16 units, which are the size of char16_t, so the buffer fits
    // exactly what is copied next.
    std::u16string text(static_cast<std::size_t>(CFStringGetLength(string)), u'\0');
    CFStringGetCharacters(string, CFRangeMake(0, CFStringGetLength(string)), reinterpret_cast<UniChar *>(text.data()));
    EXPECT_EQ(text, *test.text);
    // The caller owns the CFString, and the tear-down would count one left unreleased.
    CFRelease(string);
  }
}

TEST_F(StringServicesTest, LockAddsAReferenceThatUnlockGivesUp) {
  host::String string = buildString("held");
  host::StringHandle handle = string.handle();
  service<c::LockString>("REALLockString")(handle);
  // The wrapper gives up its reference here, so the one added by the lock alone keeps the string
  // alive and the raw handle usable.
  string = host::String();
  EXPECT_EQ(host::ledger().liveCount(), 1u);
  // retain adds a reference for the temporary, which drops it again at the end of the statement.
  // One unlock is therefore enough to bring the count to zero.
  EXPECT_EQ(host::String::retain(handle).utf8(), "held");
  service<c::LockString>("REALUnlockString")(handle);
  EXPECT_EQ(host::ledger().liveCount(), 0u);
}

}  // namespace
