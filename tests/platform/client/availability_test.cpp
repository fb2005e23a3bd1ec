// Clients pick what to use by the macOS version macros that CoreServices.h brings in.
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>

// In #if an undefined macro reads as 0, so a missing header would pass every comparison silently.
#if !defined(MAC_OS_X_VERSION_10_7) || !defined(MAC_OS_X_VERSION_10_13) || !defined(MAC_OS_X_VERSION_MAX_ALLOWED) || \
    !defined(MAC_OS_X_VERSION_MIN_REQUIRED) || !defined(__MAC_OS_X_VERSION_MAX_ALLOWED)
#error "CoreServices.h does not bring in the macOS version macros"
#endif

namespace {

TEST(Availability, ReleasesAreNumberedAsOnMacOS) {
  EXPECT_EQ(MAC_OS_X_VERSION_10_5, 1050);
  EXPECT_EQ(MAC_OS_X_VERSION_10_9, 1090);
  EXPECT_EQ(MAC_OS_X_VERSION_10_10, 101000);  // the scheme changes here, and still sorts after 10.9
  EXPECT_EQ(MAC_OS_X_VERSION_10_15, 101500);
  EXPECT_EQ(MAC_OS_VERSION_11_0, 110000);
  EXPECT_EQ(__MAC_10_13, MAC_OS_X_VERSION_10_13);
}

TEST(Availability, TheHeadersTargetTheReleasesWhoseCallsTheyOffer) {
  EXPECT_EQ(MAC_OS_X_VERSION_MIN_REQUIRED, MAC_OS_X_VERSION_10_9);
  EXPECT_EQ(MAC_OS_X_VERSION_MAX_ALLOWED, __MAC_OS_X_VERSION_MAX_ALLOWED);
  // Extended data, the newest flag these headers declare, came with 10.13; nothing of 10.14 is here.
  EXPECT_EQ(MAC_OS_X_VERSION_MAX_ALLOWED, MAC_OS_X_VERSION_10_13);
  EXPECT_EQ(kFSEventStreamCreateFlagUseExtendedData, 0x40u);
}

}  // namespace
