/*
 * Checks that CF dictionaries find, retain and compare their contents, and that CF numbers convert
 * between integer widths. The dictionary tests mostly share one builder, which pairs a path string
 * with a 64-bit number. The number tests write a value in one type and read it in another, where
 * the returned flag tells whether the value fitted. Results of Create calls are owned, while
 * values fetched from a dictionary are borrowed and must not be released.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <cstring>

#include "cf_test_util.h"

using cf_test::own;

namespace {

// The shape of the events service's extended data: a path and a file id.
cf_test::Owned<CFDictionaryRef> extendedData(CFStringRef path, SInt64 fileID) {
  // Released when this function returns; the dictionary's value callbacks have retained it by
  // then, so it lives as long as the dictionary.
  auto number = own(CFNumberCreate(nullptr, kCFNumberSInt64Type, &fileID));
  const void *keys[] = {CFSTR("path"), CFSTR("fileID")};
  const void *values[] = {path, number.get()};
  return own(
      CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

TEST(CFDictionary, FindsValuesByEqualKeys) {
  auto path = cf_test::makeString("/tmp/file");
  auto data = extendedData(path.get(), 1234567890123);
  EXPECT_EQ(CFDictionaryGetCount(data.get()), 2);
  auto key = cf_test::makeString("path");  // equal to the CFSTR key, not the same object
  // Compares pointers: the dictionary hands back the very object it was given, not a copy.
  EXPECT_EQ(CFDictionaryGetValue(data.get(), key.get()), path.get());
  SInt64 fileID = 0;
  auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(data.get(), CFSTR("fileID")));
  // Must hold before fileID is compared, since a missing key would have given a null number.
  ASSERT_TRUE(CFNumberGetValue(number, kCFNumberSInt64Type, &fileID));
  EXPECT_EQ(fileID, 1234567890123);
  EXPECT_EQ(CFDictionaryGetValue(data.get(), CFSTR("absent")), nullptr);
}

TEST(CFDictionary, RetainsKeysAndValuesUntilItGoes) {
  auto key = cf_test::makeString("key");
  auto value = cf_test::makeString("value");
  const void *keys[] = {key.get()};
  const void *values[] = {value.get()};
  // Held as a raw reference so the test can release it midway and watch the counts fall.
  CFDictionaryRef dictionary =
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // One reference is the test's own and one is the dictionary's.
  EXPECT_EQ(CFGetRetainCount(key.get()), 2);
  EXPECT_EQ(CFGetRetainCount(value.get()), 2);
  CFRelease(dictionary);
  EXPECT_EQ(CFGetRetainCount(key.get()), 1);
  EXPECT_EQ(CFGetRetainCount(value.get()), 1);
}

TEST(CFDictionary, EqualDictionariesMapEqualKeysToEqualValues) {
  auto first = extendedData(CFSTR("/a"), 1);
  // The temporary string is released at the end of this statement, so the comparison relies on the
  // dictionary's own reference to it.
  auto same = extendedData(cf_test::makeString("/a").get(), 1);
  auto other = extendedData(CFSTR("/a"), 2);
  EXPECT_TRUE(CFEqual(first.get(), same.get()));
  EXPECT_FALSE(CFEqual(first.get(), other.get()));
}

TEST(CFNumber, ReadsBackInEitherWidth) {
  SInt32 small = -42;
  auto number = own(CFNumberCreate(nullptr, kCFNumberSInt32Type, &small));
  SInt64 wide = 0;
  EXPECT_TRUE(CFNumberGetValue(number.get(), kCFNumberSInt64Type, &wide));
  EXPECT_EQ(wide, -42);
  SInt32 narrow = 0;
  EXPECT_TRUE(CFNumberGetValue(number.get(), kCFNumberSInt32Type, &narrow));
  EXPECT_EQ(narrow, -42);
}

TEST(CFNumber, ALossyReadAnswersFalseWithTheTruncatedValue) {
  // The low 32 bits of 2^32 + 5 are 5, which is what the narrow read leaves behind even though it
  // answers false.
  SInt64 big = (SInt64{1} << 32) + 5;
  auto number = own(CFNumberCreate(nullptr, kCFNumberSInt64Type, &big));
  SInt32 narrow = 0;
  EXPECT_FALSE(CFNumberGetValue(number.get(), kCFNumberSInt32Type, &narrow));
  EXPECT_EQ(narrow, 5);
}

struct IntegerTypeCase {
  const char *name;
  CFNumberType type;
  // Size of the type in bytes, at most 8, the size of the test's buffers.
  size_t width;
};

// Lets gtest print a case by its name in failure messages.
std::ostream &operator<<(std::ostream &out, const IntegerTypeCase &c) { return out << c.name; }

class IntegerTypes : public testing::TestWithParam<IntegerTypeCase> {};

// Clients read a file id as whichever 64-bit type they prefer; narrower types get what fits.
TEST_P(IntegerTypes, CreateFromAndReadBackInTheTypesWidth) {
  const IntegerTypeCase &c = GetParam();
  unsigned char bytes[8];
  const int64_t minusFive = -5;
  // For width 2 the bytes are FB FF, which read as a 16-bit value are -5 again. Bytes past the
  // width stay unset, so creation must not depend on them.
  std::memcpy(bytes, &minusFive, c.width);  // little-endian: the low bytes are the narrow value
  auto small = own(CFNumberCreate(nullptr, c.type, bytes));
  ASSERT_NE(small, nullptr);
  SInt64 wide = 0;
  ASSERT_TRUE(CFNumberGetValue(small.get(), kCFNumberSInt64Type, &wide));
  EXPECT_EQ(wide, -5);

  // 2^40 + 3 needs more than 32 bits, so only the 8-byte types read it without loss. Narrower ones
  // answer false and get its low bytes, here the value 3.
  const SInt64 fileID = (SInt64{1} << 40) + 3;
  auto big = own(CFNumberCreate(nullptr, kCFNumberSInt64Type, &fileID));
  unsigned char read[8] = {};
  EXPECT_EQ(CFNumberGetValue(big.get(), c.type, read), c.width == 8);
  EXPECT_EQ(std::memcmp(read, &fileID, c.width), 0);
}

// The widths given for Long, CFIndex and NSInteger hold where long has 64 bits. The names end up
// in the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    CFNumber, IntegerTypes,
    testing::Values(IntegerTypeCase{"SInt8", kCFNumberSInt8Type, 1}, IntegerTypeCase{"Char", kCFNumberCharType, 1},
                    IntegerTypeCase{"SInt16", kCFNumberSInt16Type, 2}, IntegerTypeCase{"Short", kCFNumberShortType, 2},
                    IntegerTypeCase{"SInt32", kCFNumberSInt32Type, 4}, IntegerTypeCase{"Int", kCFNumberIntType, 4},
                    IntegerTypeCase{"SInt64", kCFNumberSInt64Type, 8}, IntegerTypeCase{"Long", kCFNumberLongType, 8},
                    IntegerTypeCase{"LongLong", kCFNumberLongLongType, 8},
                    IntegerTypeCase{"CFIndex", kCFNumberCFIndexType, 8},
                    IntegerTypeCase{"NSInteger", kCFNumberNSIntegerType, 8}),
    [](const testing::TestParamInfo<IntegerTypeCase> &info) { return std::string(info.param.name); });

TEST(CFNumber, UnknownTypeGivesNull) {
  SInt64 value = 1;
  EXPECT_EQ(CFNumberCreate(nullptr, static_cast<CFNumberType>(99), &value), nullptr);
  auto number = own(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
  // The refused read names value as its target, but the number keeps its own copy, so the
  // description below still comes from the object.
  EXPECT_FALSE(CFNumberGetValue(number.get(), static_cast<CFNumberType>(99), &value));
  auto description = own(CFCopyDescription(number.get()));
  EXPECT_EQ(cf_test::utf8(description.get()), "1");
}

}  // namespace
