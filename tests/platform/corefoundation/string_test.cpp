#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <string>

#include "cf_test_util.h"

using cf_test::own;

namespace {

cf_test::Owned<CFStringRef> fromCharacters(const std::u16string &text) {
  return own(CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(text.data()),
                                          static_cast<CFIndex>(text.size())));
}

TEST(CFString, LengthAndCharactersAreUTF16Units) {
  auto string = fromCharacters(std::u16string(u"a\U0001F600\u0000b", 5));
  EXPECT_EQ(CFStringGetLength(string.get()), 5);
  EXPECT_EQ(CFStringGetCharacterAtIndex(string.get(), 1), 0xD83D);
  EXPECT_EQ(CFStringGetCharacterAtIndex(string.get(), 3), 0);
  UniChar middle[2];
  CFStringGetCharacters(string.get(), CFRangeMake(1, 2), middle);
  EXPECT_EQ(middle[0], 0xD83D);
  EXPECT_EQ(middle[1], 0xDE00);
}

TEST(CFString, EmptyStringHasLengthZero) {
  auto string = own(CFStringCreateWithCharacters(nullptr, nullptr, 0));
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(CFStringGetLength(string.get()), 0);
}

TEST(CFString, MutableCopyIsIndependentOfItsSource) {
  auto source = fromCharacters(u"é");
  auto copy = own(CFStringCreateMutableCopy(nullptr, 0, source.get()));
  CFStringNormalize(copy.get(), kCFStringNormalizationFormD);
  EXPECT_EQ(cf_test::characters(copy.get()), u"e\u0301");
  EXPECT_EQ(cf_test::characters(source.get()), u"é");
}

struct NormalizeCase {
  const char *name;
  CFStringNormalizationForm form;
  std::u16string input;
  std::u16string expected;
};

std::ostream &operator<<(std::ostream &out, const NormalizeCase &c) { return out << c.name; }

class Normalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, ChangesTheStringInPlace) {
  const NormalizeCase &c = GetParam();
  auto source = fromCharacters(c.input);
  auto string = own(CFStringCreateMutableCopy(nullptr, 0, source.get()));
  CFStringNormalize(string.get(), c.form);
  EXPECT_EQ(cf_test::characters(string.get()), c.expected);
}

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

TEST(CFStringDeathTest, IndexOutOfRangeAborts) {
  auto string = fromCharacters(u"ab");
  UniChar buffer[4];
  EXPECT_DEATH(CFStringGetCharacterAtIndex(string.get(), 2), "CFStringGetCharacterAtIndex: range out of bounds");
  EXPECT_DEATH(CFStringGetCharacters(string.get(), CFRangeMake(1, 2), buffer),
               "CFStringGetCharacters: range out of bounds");
}

TEST(CFStringDeathTest, NormalizingAnImmutableStringAborts) {
  auto string = fromCharacters(u"é");
  EXPECT_DEATH(CFStringNormalize(const_cast<CFMutableStringRef>(string.get()), kCFStringNormalizationFormD),
               "attempt to mutate an immutable string");
}

}  // namespace
