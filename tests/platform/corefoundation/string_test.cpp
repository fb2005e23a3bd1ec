/*
 * Checks CFString by building strings from UTF-16 text or literals and comparing what the calls
 * give back: units, normalization in place, the direct C string pointer and the aborts on misuse.
 * Two tables drive the normalization and pointer suites, and each row names its own test. Objects
 * from Create calls go into owning handles, and CoreFoundation gets the raw reference through
 * get(). The death tests make their failing call in a child process, so the test program itself
 * goes on.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cf_test_util.h"

using cf_test::own;

namespace {

// The count is passed along, so a zero unit inside the text is kept instead of ending it. The cast
// relies on char16_t and UniChar both being 16-bit units.
cf_test::Owned<CFStringRef> fromCharacters(const std::u16string &text) {
  return own(CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(text.data()),
                                          static_cast<CFIndex>(text.size())));
}

TEST(CFString, LengthAndCharactersAreUTF16Units) {
  // The emoji takes two units, so the five are a, D83D, DE00, 0, b. Without the explicit 5 the
  // constructor would stop at the zero and keep three.
  auto string = fromCharacters(std::u16string(u"a\U0001F600\u0000b", 5));
  EXPECT_EQ(CFStringGetLength(string.get()), 5);
  EXPECT_EQ(CFStringGetCharacterAtIndex(string.get(), 1), 0xD83D);
  EXPECT_EQ(CFStringGetCharacterAtIndex(string.get(), 3), 0);
  UniChar middle[2];
  // CFRangeMake takes a start and a length, not an end: (1, 2) copies units 1 and 2, the surrogate
  // pair, and fills the buffer exactly.
  CFStringGetCharacters(string.get(), CFRangeMake(1, 2), middle);
  EXPECT_EQ(middle[0], 0xD83D);
  EXPECT_EQ(middle[1], 0xDE00);
}

TEST(CFString, EmptyStringHasLengthZero) {
  // A null buffer goes with a count of zero; the result must still be a string object, not null.
  auto string = own(CFStringCreateWithCharacters(nullptr, nullptr, 0));
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(CFStringGetLength(string.get()), 0);
}

TEST(CFString, MutableCopyIsIndependentOfItsSource) {
  auto source = fromCharacters(u"é");
  // The 0 sets no length limit. The copy needs room to grow, since é becomes two units when
  // decomposed.
  auto copy = own(CFStringCreateMutableCopy(nullptr, 0, source.get()));
  CFStringNormalize(copy.get(), kCFStringNormalizationFormD);
  EXPECT_EQ(cf_test::characters(copy.get()), u"e\u0301");
  // Read after the copy was changed, so storage shared between the two would show here.
  EXPECT_EQ(cf_test::characters(source.get()), u"é");
}

struct NormalizeCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char *name;
  CFStringNormalizationForm form;
  std::u16string input;
  std::u16string expected;
};

// GoogleTest prints a failing parameter with this; without it the struct would appear as raw
// bytes.
std::ostream &operator<<(std::ostream &out, const NormalizeCase &c) { return out << c.name; }

class Normalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, ChangesTheStringInPlace) {
  const NormalizeCase &c = GetParam();
  auto source = fromCharacters(c.input);
  auto string = own(CFStringCreateMutableCopy(nullptr, 0, source.get()));
  CFStringNormalize(string.get(), c.form);
  EXPECT_EQ(cf_test::characters(string.get()), c.expected);
}

// Form D sorts marks by combining class, so U+0323 (220) moves before U+0301 (230). The ligature
// U+FB01 stays whole under D and splits into f and i under KD and KC. Hangul is split by
// arithmetic: U+D55C lies 10588 past U+AC00, which is 18 * 588 + 4, giving lead U+1100 + 18 =
// U+1112, vowel U+1161 + 0 and tail U+11A7 + 4 = U+11AB.
INSTANTIATE_TEST_SUITE_P(
    Forms, Normalize,
    testing::Values(NormalizeCase{"DDecomposes", kCFStringNormalizationFormD, u"caf\u00E9", u"cafe\u0301"},
                    NormalizeCase{"CComposes", kCFStringNormalizationFormC, u"cafe\u0301", u"caf\u00E9"},
                    NormalizeCase{"DOrdersMarks", kCFStringNormalizationFormD, u"a\u0301\u0323", u"a\u0323\u0301"},
                    NormalizeCase{"DKeepsCompatibilityCharacters", kCFStringNormalizationFormD, u"\uFB01", u"\uFB01"},
                    NormalizeCase{"KDFoldsCompatibilityCharacters", kCFStringNormalizationFormKD, u"\uFB01\u00E9",
                                  u"fie\u0301"},
                    NormalizeCase{"KCFoldsAndComposes", kCFStringNormalizationFormKC, u"\uFB01e\u0301", u"fi\u00E9"},
                    NormalizeCase{"HangulDecomposes", kCFStringNormalizationFormD, u"\uD55C", u"\u1112\u1161\u11AB"}),
    [](const testing::TestParamInfo<NormalizeCase> &info) { return std::string(info.param.name); });

struct CStringPtrCase {
  const char *name;
  std::u16string text;
  CFStringEncoding encoding;
  const char *expected;  // null: no pointer
};

std::ostream &operator<<(std::ostream &out, const CStringPtrCase &c) { return out << c.name; }

class CStringPtr : public testing::TestWithParam<CStringPtrCase> {};

TEST_P(CStringPtr, GivesTheTextOrNull) {
  const CStringPtrCase &c = GetParam();
  auto string = fromCharacters(c.text);
  const char *pointer = CFStringGetCStringPtr(string.get(), c.encoding);
  if (c.expected == nullptr)
    EXPECT_EQ(pointer, nullptr);
  else
    EXPECT_STREQ(pointer, c.expected);
}

// In these rows a pointer needs two things: text that is all ASCII with no zero unit, and an
// encoding that writes ASCII as the same single bytes. UTF-16 fails the second, and é fails the
// first even in Latin-1, where it would fit one byte. An embedded zero would cut the C string
// short, so it gives null, while empty text gives a pointer to "".
INSTANTIATE_TEST_SUITE_P(
    Encodings, CStringPtr,
    testing::Values(CStringPtrCase{"AsciiInUTF8", u"/tmp/a b", kCFStringEncodingUTF8, "/tmp/a b"},
                    CStringPtrCase{"AsciiInASCII", u"/tmp/a", kCFStringEncodingASCII, "/tmp/a"},
                    CStringPtrCase{"AsciiInMacRoman", u"/tmp/a", kCFStringEncodingMacRoman, "/tmp/a"},
                    CStringPtrCase{"AsciiInLatin1", u"/tmp/a", kCFStringEncodingISOLatin1, "/tmp/a"},
                    CStringPtrCase{"AsciiInWindowsLatin1", u"/tmp/a", kCFStringEncodingWindowsLatin1, "/tmp/a"},
                    CStringPtrCase{"EmptyInUTF8", u"", kCFStringEncodingUTF8, ""},
                    CStringPtrCase{"AsciiInUTF16", u"/tmp/a", kCFStringEncodingUTF16, nullptr},
                    CStringPtrCase{"UnknownEncoding", u"/tmp/a", 0x7FFFFFFF, nullptr},
                    CStringPtrCase{"NonAsciiInUTF8", u"/tmp/caf\u00E9", kCFStringEncodingUTF8, nullptr},
                    CStringPtrCase{"NonAsciiInLatin1", u"caf\u00E9", kCFStringEncodingISOLatin1, nullptr},
                    CStringPtrCase{"DeleteIsStillAscii", u"a\x7F", kCFStringEncodingUTF8, "a\x7F"},
                    CStringPtrCase{"EmbeddedNul", std::u16string(u"a\0b", 3), kCFStringEncodingUTF8, nullptr}),
    [](const testing::TestParamInfo<CStringPtrCase> &info) { return std::string(info.param.name); });

TEST(CFString, CStringPtrStaysValidAsLongAsTheString) {
  auto array = own(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  const char *pointer = nullptr;
  {
    auto string = cf_test::makeString("/tmp/watched");
    pointer = CFStringGetCStringPtr(string.get(), kCFStringEncodingUTF8);
    // Asking again must give the same address, not a fresh copy.
    EXPECT_EQ(CFStringGetCStringPtr(string.get(), kCFStringEncodingUTF8), pointer);
    // The array's callbacks retain the string, which keeps it alive when the handle goes at the
    // closing brace. Without this the pointer read below would dangle.
    CFArrayAppendValue(array.get(), string.get());
  }
  // Asks for another string's pointer in between; a single buffer reused by each call would now
  // hold "constant".
  EXPECT_STREQ(CFStringGetCStringPtr(CFSTR("constant"), kCFStringEncodingUTF8), "constant");
  EXPECT_STREQ(pointer, "/tmp/watched");
}

TEST(CFString, AMutableStringHasNoCStringPtr) {
  // The same text as an immutable string does give a pointer in the table above, so being mutable
  // is what makes this null.
  auto string = own(CFStringCreateMutableCopy(nullptr, 0, CFSTR("/tmp/a")));
  EXPECT_EQ(CFStringGetCStringPtr(string.get(), kCFStringEncodingUTF8), nullptr);
}

TEST(CFString, ThreadsAskingForTheCStringPtrAtOnceGetTheSameOne) {
  auto string = cf_test::makeString("/tmp/shared between threads");
  // Sized before the threads start and not resized after, so each thread writes its own element
  // and needs no lock.
  std::vector<const char *> pointers(8);
  std::vector<std::thread> threads;
  for (const char *&pointer : pointers)
    threads.emplace_back([&] { pointer = CFStringGetCStringPtr(string.get(), kCFStringEncodingUTF8); });
  // The joins must come before the reads below: they make the threads' writes visible here.
  for (std::thread &thread : threads) thread.join();
  for (const char *pointer : pointers) {
    EXPECT_EQ(pointer, pointers[0]);
    EXPECT_STREQ(pointer, "/tmp/shared between threads");
  }
}

TEST(CFStringDeathTest, IndexOutOfRangeAborts) {
  auto string = fromCharacters(u"ab");
  UniChar buffer[4];
  // Two units have indexes 0 and 1, so 2 is the first one out of range.
  EXPECT_DEATH(CFStringGetCharacterAtIndex(string.get(), 2), "CFStringGetCharacterAtIndex: range out of bounds");
  // The start is valid but 1 + 2 = 3 runs past the length of 2. The buffer has room for four, so
  // only the string's own range is exceeded.
  EXPECT_DEATH(CFStringGetCharacters(string.get(), CFRangeMake(1, 2), buffer),
               "CFStringGetCharacters: range out of bounds");
}

TEST(CFStringDeathTest, NormalizingAnImmutableStringAborts) {
  auto string = fromCharacters(u"é");
  // The cast gets an immutable string past the compiler, which leaves the refusal to the check at
  // run time.
  EXPECT_DEATH(CFStringNormalize(const_cast<CFMutableStringRef>(string.get()), kCFStringNormalizationFormD),
               "attempt to mutate an immutable string");
}

}  // namespace
