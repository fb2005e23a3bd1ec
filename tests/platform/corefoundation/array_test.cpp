/*
 * Exercises CFArray through its C interface: creation, copying, growth, replacement, insertion,
 * equality, description and the aborts on misuse. Retain counts are the main evidence of
 * ownership: a fresh string counts one, and each slot that holds it in an array with the type
 * callbacks adds one. Most arrays sit in an owning handle, while tests that need to see the counts
 * after an array has gone let go of it explicitly. The death tests match the message printed by
 * the abort.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include "cf_test_util.h"

using cf_test::own;

namespace {

TEST(CFArray, TypeCallBacksRetainEachValueUntilTheArrayGoes) {
  auto value = cf_test::makeString("value");
  const void *values[] = {value.get(), value.get()};
  CFArrayRef array = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
  // One reference is the test's own and each of the two slots adds another, although both hold the
  // same string: 1 + 2 = 3.
  EXPECT_EQ(CFGetRetainCount(value.get()), 3);
  EXPECT_EQ(CFArrayGetCount(array), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), value.get());
  CFRelease(array);
  EXPECT_EQ(CFGetRetainCount(value.get()), 1);
}

TEST(CFArray, NullCallBacksStoreValuesWithoutRetaining) {
  // An int is no CF object, so an array that tried to retain or release it would touch invalid
  // memory. Null callbacks are what make it a legal value.
  int plain = 7;
  auto string = cf_test::makeString("s");
  const void *values[] = {&plain, string.get()};
  auto array = own(CFArrayCreate(nullptr, values, 2, nullptr));
  EXPECT_EQ(CFGetRetainCount(string.get()), 1);
  EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 0), &plain);
}

TEST(CFArray, CopyHoldsItsOwnReferences) {
  auto value = cf_test::makeString("value");
  const void *values[] = {value.get()};
  auto array = own(CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks));
  CFArrayRef copy = CFArrayCreateCopy(nullptr, array.get());
  // The test, the array and the copy hold one reference each.
  EXPECT_EQ(CFGetRetainCount(value.get()), 3);
  // From here only the copy and the test hold the string, so the copy must not lean on the array
  // it was made from.
  array.reset();
  EXPECT_EQ(CFArrayGetValueAtIndex(copy, 0), value.get());
  CFRelease(copy);
  EXPECT_EQ(CFGetRetainCount(value.get()), 1);
}

TEST(CFArray, MutableArrayGrowsByAppending) {
  auto array = own(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  // Each temporary string gives up its own reference at the end of its statement, so the array's
  // retain is all that keeps it alive.
  for (const char *text : {"a", "b", "c"}) CFArrayAppendValue(array.get(), cf_test::makeString(text).get());
  ASSERT_EQ(CFArrayGetCount(array.get()), 3);
  EXPECT_EQ(cf_test::utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array.get(), 2))), "c");
  EXPECT_EQ(CFGetTypeID(array.get()), CFArrayGetTypeID());
}

TEST(CFArray, AMutableArrayGrowsPastItsCapacity) {
  // The capacity is a hint and not a limit: three of the four appends go beyond it.
  auto array = own(CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks));
  for (const char *text : {"/a", "/b", "/c", "/d"}) CFArrayAppendValue(array.get(), cf_test::makeString(text).get());
  ASSERT_EQ(CFArrayGetCount(array.get()), 4);
  EXPECT_EQ(cf_test::utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array.get(), 3))), "/d");
}

TEST(CFArray, SetValueReplacesTheOldValueOrAppendsAtTheCount) {
  auto old = cf_test::makeString("old");
  auto replacement = cf_test::makeString("new");
  auto array = own(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  CFArrayAppendValue(array.get(), old.get());
  // The slot gives up its reference to the old string, which falls from 2 to 1, and takes one on
  // the new string, which rises from 1 to 2.
  CFArraySetValueAtIndex(array.get(), 0, replacement.get());
  EXPECT_EQ(CFGetRetainCount(old.get()), 1);
  EXPECT_EQ(CFGetRetainCount(replacement.get()), 2);
  // Index 1 equals the count, so this appends where a smaller index would replace.
  CFArraySetValueAtIndex(array.get(), 1, old.get());
  ASSERT_EQ(CFArrayGetCount(array.get()), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 0), replacement.get());
  EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 1), old.get());
  EXPECT_EQ(CFGetRetainCount(old.get()), 2);
}

TEST(CFArray, SettingAValueInItsOwnPlaceKeepsItAlive) {
  auto array = own(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  CFArrayAppendValue(array.get(), cf_test::makeString("only the array holds me").get());
  const void *value = CFArrayGetValueAtIndex(array.get(), 0);
  // The array holds the only reference. Releasing the old value before retaining the new one would
  // free the string, as they are the same object, so the retain has to come first.
  CFArraySetValueAtIndex(array.get(), 0, value);
  EXPECT_EQ(CFGetRetainCount(value), 1);
  EXPECT_EQ(cf_test::utf8(static_cast<CFStringRef>(value)), "only the array holds me");
}

TEST(CFArray, EqualArraysHoldEqualValuesInOrder) {
  const void *ab[] = {CFSTR("a"), CFSTR("b")};
  const void *ba[] = {CFSTR("b"), CFSTR("a")};
  auto first = own(CFArrayCreate(nullptr, ab, 2, &kCFTypeArrayCallBacks));
  auto second = own(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  // These strings are made at run time and the others are literals, and one array is mutable while
  // the other is not. Equality must look at the contents and their order, not at pointers or
  // mutability.
  CFArrayAppendValue(second.get(), cf_test::makeString("a").get());
  CFArrayAppendValue(second.get(), cf_test::makeString("b").get());
  auto reversed = own(CFArrayCreate(nullptr, ba, 2, &kCFTypeArrayCallBacks));
  EXPECT_TRUE(CFEqual(first.get(), second.get()));
  EXPECT_FALSE(CFEqual(first.get(), reversed.get()));
}

TEST(CFArray, DescriptionListsTheValues) {
  const void *values[] = {CFSTR("/tmp/a"), CFSTR("/tmp/b")};
  auto array = own(CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks));
  auto description = own(CFCopyDescription(array.get()));
  // Each value has its own line, indented by four spaces, with a comma after all but the last.
  EXPECT_EQ(cf_test::utf8(description.get()), "(\n    /tmp/a,\n    /tmp/b\n)");
}

TEST(CFArrayDeathTest, MisuseAbortsWithAMessage) {
  auto array = own(CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks));
  CFArrayAppendValue(array.get(), CFSTR("only"));
  // The count is 1, so 1 is the first index that cannot be read. For setting it would still
  // append, which is why the set below uses 2.
  EXPECT_DEATH(CFArrayGetValueAtIndex(array.get(), 1), "CFArrayGetValueAtIndex: index out of bounds");
  EXPECT_DEATH(CFArrayGetValueAtIndex(array.get(), -1), "CFArrayGetValueAtIndex: index out of bounds");
  EXPECT_DEATH(CFArraySetValueAtIndex(array.get(), 2, CFSTR("x")), "CFArraySetValueAtIndex: index out of bounds");
  EXPECT_DEATH(CFArraySetValueAtIndex(array.get(), -1, CFSTR("x")), "CFArraySetValueAtIndex: index out of bounds");
  auto immutable = own(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
  EXPECT_DEATH(CFArrayAppendValue(const_cast<CFMutableArrayRef>(immutable.get()), CFSTR("x")),
               "CFArrayAppendValue: attempt to mutate an immutable array");
  // Index 0 equals the count of this empty array and would append to a mutable one, so only the
  // immutability can stop it.
  EXPECT_DEATH(CFArraySetValueAtIndex(const_cast<CFMutableArrayRef>(immutable.get()), 0, CFSTR("x")),
               "CFArraySetValueAtIndex: attempt to mutate an immutable array");
}

}  // namespace

namespace {

TEST(CFArray, InsertShiftsTheValuesAfterTheIndexRetainsTheNewOneAndAtTheCountAppends) {
  auto a = cf_test::makeString("a"), b = cf_test::makeString("b"), c = cf_test::makeString("c");
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks);
  // The contents go from c to a c, then a b c, and the last insert, at the count of 3, gives a b c
  // a.
  CFArrayInsertValueAtIndex(array, 0, c.get());
  CFArrayInsertValueAtIndex(array, 0, a.get());
  CFArrayInsertValueAtIndex(array, 1, b.get());
  CFArrayInsertValueAtIndex(array, 3, a.get());
  ASSERT_EQ(CFArrayGetCount(array), 4);
  const void *expected[] = {a.get(), b.get(), c.get(), a.get()};
  for (CFIndex i = 0; i < 4; ++i) EXPECT_EQ(CFArrayGetValueAtIndex(array, i), expected[i]) << i;
  // The test's own reference plus the first and the last slot.
  EXPECT_EQ(CFGetRetainCount(a.get()), 3);
  CFRelease(array);
  EXPECT_EQ(CFGetRetainCount(a.get()), 1);
}

TEST(CFArrayDeathTest, InsertPastTheCountAborts) {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  EXPECT_DEATH(CFArrayInsertValueAtIndex(array, 1, CFSTR("x")), "CFArrayInsertValueAtIndex: index out of bounds");
  // The abort happens in the death test's child process, so this process still owns the array.
  CFRelease(array);
}

}  // namespace
