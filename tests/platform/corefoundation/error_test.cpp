// CFError: domain, code and the description a client shows.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "cf_test_util.h"

namespace {

using cf_test::own;
using cf_test::utf8;

TEST(CFError, KeepsItsDomainAndCodeAndDescribesAPOSIXErrorWithTheSystemsText) {
  auto error = own(CFErrorCreate(nullptr, kCFErrorDomainPOSIX, ENOENT, nullptr));
  EXPECT_EQ(CFGetTypeID(error.get()), CFErrorGetTypeID());
  EXPECT_TRUE(CFEqual(CFErrorGetDomain(error.get()), CFSTR("NSPOSIXErrorDomain")));
  EXPECT_EQ(CFErrorGetCode(error.get()), ENOENT);
  auto description = own(CFErrorCopyDescription(error.get()));
  // The sentence has a typographic apostrophe, written as an escape, and ends with the system's
  // text for ENOENT.
  EXPECT_EQ(utf8(description.get()), "The operation couldn\u2019t be completed. No such file or directory");
}

TEST(CFError, DescribesAnErrorOfAnotherDomainByDomainAndCode) {
  // This domain gets no system text, so the description falls back to the domain's name and the
  // signed code in parentheses.
  auto error = own(CFErrorCreate(nullptr, kCFErrorDomainOSStatus, -43, nullptr));
  auto description = own(CFErrorCopyDescription(error.get()));
  EXPECT_EQ(utf8(description.get()), "The operation couldn\u2019t be completed. (NSOSStatusErrorDomain error -43.)");
  EXPECT_TRUE(CFEqual(kCFErrorDomainCocoa, CFSTR("NSCocoaErrorDomain")));
  EXPECT_TRUE(CFEqual(kCFErrorDomainMach, CFSTR("NSMachErrorDomain")));
}

TEST(CFError, HoldsTheDomainAndUserInfoItWasMadeWith) {
  auto domain = cf_test::makeString("org.example.errors");
  // An empty dictionary is enough, since only its retain count is looked at.
  auto info = own(CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                     &kCFTypeDictionaryValueCallBacks));
  CFErrorRef error = CFErrorCreate(nullptr, domain.get(), 7, info.get());
  // One reference is the test's and one the error's; the same goes for the dictionary.
  EXPECT_EQ(CFGetRetainCount(domain.get()), 2);
  EXPECT_EQ(CFGetRetainCount(info.get()), 2);
  // Compares pointers, not contents: the error hands back the very string it was given.
  EXPECT_EQ(CFErrorGetDomain(error), domain.get());
  // Released by hand so that the counts can be seen falling back to the test's own reference.
  CFRelease(error);
  EXPECT_EQ(CFGetRetainCount(domain.get()), 1);
  EXPECT_EQ(CFGetRetainCount(info.get()), 1);
}

}  // namespace
