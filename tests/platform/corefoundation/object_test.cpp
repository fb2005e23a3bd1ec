/*
 * Checks the rules common to all CF objects: reference counts, type ids, equality, hashing and
 * descriptions, and the aborts on null or wrongly typed arguments. Constant strings get their own
 * tests because retain and release leave their count alone. A live object count shows whether
 * ordinary objects are really gone after the last release. It covers the whole process, so tests
 * that read it depend on earlier ones having released what they made.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <standin/cf_live_objects.h>

#include <set>
#include <thread>
#include <vector>

#include "cf_test_util.h"

using cf_test::own;

TEST(CFObject, RetainReturnsItsArgumentAndCounts) {
  CFStringRef string = CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8);
  // Expects exactly one, so nothing else may be alive when the test starts.
  EXPECT_EQ(CFStandInLiveObjectCount(), 1);
  EXPECT_EQ(CFGetRetainCount(string), 1);
  EXPECT_EQ(CFRetain(string), string);
  EXPECT_EQ(CFGetRetainCount(string), 2);
  CFRelease(string);
  EXPECT_EQ(CFGetRetainCount(string), 1);
  CFRelease(string);
  EXPECT_EQ(CFStandInLiveObjectCount(), 0);
}

TEST(CFObject, RetainAndReleaseFromManyThreadsBalance) {
  CFStringRef string = CFStringCreateWithCString(nullptr, "shared", kCFStringEncodingUTF8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([string] {
      // Each thread retains before it releases, so the count never drops below the creator's one.
      // An update lost between the 8 threads would leave the final count off 1 or free the string
      // early.
      for (int i = 0; i < 10000; ++i) {
        CFRetain(string);
        CFRelease(string);
      }
    });
  // All threads must be done before the count is read and the last reference dropped.
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(CFGetRetainCount(string), 1);
  CFRelease(string);
}

TEST(CFObject, EachKindHasItsOwnTypeId) {
  auto string = cf_test::makeString("s");
  // A null value list is fine here because the count is 0.
  auto array = own(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
  auto dictionary = own(CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks));
  SInt32 one = 1;
  auto number = own(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
  auto url = own(CFURLCreateWithString(nullptr, CFSTR("file:///"), nullptr));
  auto uuid = own(CFUUIDCreate(nullptr));
  auto zone = own(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 0));

  EXPECT_EQ(CFGetTypeID(string.get()), CFStringGetTypeID());
  EXPECT_EQ(CFGetTypeID(array.get()), CFArrayGetTypeID());
  EXPECT_EQ(CFGetTypeID(dictionary.get()), CFDictionaryGetTypeID());
  EXPECT_EQ(CFGetTypeID(number.get()), CFNumberGetTypeID());
  EXPECT_EQ(CFGetTypeID(url.get()), CFURLGetTypeID());
  EXPECT_EQ(CFGetTypeID(uuid.get()), CFUUIDGetTypeID());
  EXPECT_EQ(CFGetTypeID(zone.get()), CFTimeZoneGetTypeID());
  // A set drops duplicates, so a size of 7 means no two kinds share an id.
  const std::set<CFTypeID> ids = {CFStringGetTypeID(), CFArrayGetTypeID(), CFDictionaryGetTypeID(), CFNumberGetTypeID(),
                                  CFURLGetTypeID(),    CFUUIDGetTypeID(),  CFTimeZoneGetTypeID()};
  EXPECT_EQ(ids.size(), 7u);
}

TEST(CFObject, MutableAndImmutableStringsShareTheTypeIdAndCompareByText) {
  auto string = cf_test::makeString("same");
  // The 0 sets no limit on the copy's length.
  auto copy = own(CFStringCreateMutableCopy(nullptr, 0, string.get()));
  EXPECT_EQ(CFGetTypeID(copy.get()), CFStringGetTypeID());
  EXPECT_TRUE(CFEqual(string.get(), copy.get()));
  // Equal objects must hash alike, or a dictionary could miss a key given as the other kind of
  // string.
  EXPECT_EQ(CFHash(string.get()), CFHash(copy.get()));
  EXPECT_TRUE(CFEqual(string.get(), CFSTR("same")));
  EXPECT_FALSE(CFEqual(string.get(), CFSTR("other")));
}

TEST(CFObject, ObjectsOfDifferentKindsAreNeverEqual) {
  auto string = cf_test::makeString("1");
  SInt32 one = 1;
  auto number = own(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
  EXPECT_FALSE(CFEqual(string.get(), number.get()));
}

TEST(CFObject, DescriptionOfAStringIsItsText) {
  auto description = own(CFCopyDescription(CFSTR("grüße")));
  EXPECT_EQ(cf_test::utf8(description.get()), "grüße");
}

TEST(CFObjectDeathTest, NullArgumentsAbortWithAMessage) {
  // The death test runs the call in a child process and matches the text against its error output,
  // so the test program itself survives.
  EXPECT_DEATH(CFRetain(nullptr), "CFRetain: NULL argument");
  EXPECT_DEATH(CFRelease(nullptr), "CFRelease: NULL argument");
  EXPECT_DEATH(CFGetTypeID(nullptr), "CFGetTypeID: NULL argument");
}

TEST(CFObjectDeathTest, AnObjectOfTheWrongTypeAborts) {
  // The cast gets past the compiler, leaving the type check at run time to catch the mismatch.
  EXPECT_DEATH(CFArrayGetCount(reinterpret_cast<CFArrayRef>(CFSTR("not an array"))),
               "CFArrayGetCount: object of the wrong type");
}

TEST(CFConstantString, SameTextGivesTheSameImmortalObject) {
  CFStringRef first = CFSTR("constant");
  EXPECT_EQ(first, CFSTR("constant"));
  EXPECT_NE(first, CFSTR("another"));
  const CFIndex count = CFGetRetainCount(first);
  CFRetain(first);
  // Three releases against one retain would destroy an ordinary string; a constant's count must
  // not move.
  CFRelease(first);
  CFRelease(first);
  CFRelease(first);
  EXPECT_EQ(CFGetRetainCount(first), count);
  EXPECT_EQ(cf_test::utf8(first), "constant");
  // Constants are left out of the live count, so it is zero even though they still exist.
  EXPECT_EQ(CFStandInLiveObjectCount(), 0);
}

TEST(CFConstantString, ThreadsAskingForOneTextShareOneObject) {
  std::vector<CFStringRef> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of a vector that never grows, so no lock is needed. The
  // text is used by no other test here, so the threads compete to create it.
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&seen, t] { seen[t] = CFSTR("made by racing threads"); });
  for (auto &thread : threads) thread.join();
  for (CFStringRef string : seen) EXPECT_EQ(string, seen[0]);
}
