/*
 * Checks how calendar dates become absolute times, counted in seconds from the start of 2001 GMT,
 * and how time zones shift them. A zone comes either from a fixed offset or from the TZ variable.
 * Tests of the system zone set TZ through ScopedTZ first and copy the zone afterwards, as the copy
 * reads the variable at that moment. Expected values are written as plain seconds, so a failure
 * points at the conversion and not at a second calendar routine.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <chrono>

#include <ctime>
#include <optional>
#include <string>

#include "cf_test_util.h"

using cf_test::own;
using cf_test::ScopedTZ;

namespace {

// With the defaults a date means midnight at its start.
CFGregorianDate date(SInt32 year, SInt8 month, SInt8 day, SInt8 hour = 0, SInt8 minute = 0, double second = 0) {
  return CFGregorianDate{year, month, day, hour, minute, second};
}

struct GMTCase {
  CFGregorianDate date;
  CFAbsoluteTime expected;
};

// The leap day case, traced: 2001 to 2024 is 23 * 365 + 5 = 8400 days, 29 February is 59 days
// later, and 8459 * 86400 + 45000 seconds for 12:30 gives 730902600. In the last case month 0 is
// December 2000 and its day 0 is 30 November, 32 days before 2001; hour -1 and minute -1 take off
// another 3660 seconds.
TEST(CFGregorianDate, NullZoneIsGMT) {
  for (const GMTCase &c : {GMTCase{date(2001, 1, 1), 0.0}, GMTCase{date(2001, 1, 1, 0, 0, 30.5), 30.5},
                           GMTCase{date(1970, 1, 1), -978307200.0}, GMTCase{date(2024, 2, 29, 12, 30), 730902600.0},
                           // Proleptic Gregorian before 1582, as CoreFoundation counts.
                           GMTCase{date(1000, 1, 1), -31588531200.0}, GMTCase{date(1, 1, 1), -63113904000.0},
                           // Every 400 years are 146097 days, out to the ends of a 32-bit year.
                           GMTCase{date(2001 + 400 * 5368704, 1, 1), 5368704.0 * 146097 * 86400},
                           GMTCase{date(2001 - 400 * 5368709, 1, 1), -5368709.0 * 146097 * 86400},
                           // Fields out of their range carry, as raw host fields may be.
                           GMTCase{date(2001, 13, 1), 365 * 86400.0},
                           GMTCase{date(2001, 0, 0, -1, -1), -(32 * 86400.0 + 3660)}}) {
    EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(c.date, nullptr), c.expected) << c.date.year;
  }
}

TEST(CFGregorianDate, FixedOffsetZones) {
  auto gmt = own(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 0));
  auto east = own(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 3600));
  auto west = own(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, -5.5 * 3600));
  EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(date(2001, 1, 1), gmt.get()), 0.0);
  // The offset is subtracted from the local time: midnight one hour east of GMT is 23:00 GMT the
  // day before.
  EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(date(2001, 1, 1), east.get()), -3600.0);
  EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(date(2001, 1, 1), west.get()), 5.5 * 3600);
  EXPECT_DOUBLE_EQ(CFTimeZoneGetSecondsFromGMT(west.get(), 0), -5.5 * 3600);
  EXPECT_EQ(cf_test::utf8(own(CFCopyDescription(east.get())).get()), "GMT+0100");
}

TEST(CFTimeZone, OffsetsBeyondEighteenHoursGiveNull) {
  // Compared without own(), as a null result leaves nothing to release.
  EXPECT_EQ(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 19 * 3600), nullptr);
  EXPECT_EQ(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, -19 * 3600), nullptr);
}

TEST(CFTimeZone, SystemZoneFollowsTZWithItsDaylightSavingRules) {
  ScopedTZ tz(std::string("America/New_York"));
  auto zone = own(CFTimeZoneCopySystem());
  ASSERT_NE(zone, nullptr);
  // The zone picks its offset by date: noon in July is 181 days and 16 hours after the epoch, noon
  // on 15 January is 14 days and 17 hours after it.
  const CFAbsoluteTime summer = CFGregorianDateGetAbsoluteTime(date(2001, 7, 1, 12), zone.get());
  const CFAbsoluteTime winter = CFGregorianDateGetAbsoluteTime(date(2001, 1, 15, 12), zone.get());
  EXPECT_DOUBLE_EQ(summer, 15696000.0);  // 16:00 GMT
  EXPECT_DOUBLE_EQ(winter, 1270800.0);   // 17:00 GMT
  EXPECT_DOUBLE_EQ(CFTimeZoneGetSecondsFromGMT(zone.get(), summer), -4 * 3600);
  EXPECT_DOUBLE_EQ(CFTimeZoneGetSecondsFromGMT(zone.get(), winter), -5 * 3600);
}

// Time 0 falls in the northern winter, so the expected offsets are standard time. TZ may be a zone
// name, a name after a colon or an absolute path; an empty or unknown name gives offset 0.
TEST(CFTimeZone, SystemZoneIsReadAnewOnEveryCall) {
  struct Case {
    std::optional<std::string> tz;
    double offsetAt2001;
  };
  for (const Case &c : {Case{std::string("Europe/Berlin"), 3600}, Case{std::string(":Asia/Tokyo"), 9 * 3600},
                        Case{std::string("/usr/share/zoneinfo/America/Los_Angeles"), -8 * 3600},
                        Case{std::string("UTC"), 0}, Case{std::string(""), 0}, Case{std::string("No/Such_Zone"), 0}}) {
    // Lives for one pass, so the old TZ is back before the next case sets its own.
    ScopedTZ tz(c.tz);
    auto zone = own(CFTimeZoneCopySystem());
    ASSERT_NE(zone, nullptr);
    // The message dereferences tz, so every case in this list must hold a value.
    EXPECT_DOUBLE_EQ(CFTimeZoneGetSecondsFromGMT(zone.get(), 0), c.offsetAt2001) << *c.tz;
  }
}

TEST(CFTimeZone, AZoneOneHourAheadMakesMidnightAnHourEarlier) {
  ScopedTZ tz(std::string("Europe/Berlin"));
  auto zone = own(CFTimeZoneCopySystem());
  EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(date(2001, 1, 1), zone.get()), -3600.0);
}

TEST(CFTimeZone, WithoutTZTheSystemZoneIsStillAZone) {
  ScopedTZ tz(std::nullopt);
  auto zone = own(CFTimeZoneCopySystem());
  ASSERT_NE(zone, nullptr);
  // Only the kind is checked, because the offset depends on the machine's own setting.
  EXPECT_EQ(CFGetTypeID(zone.get()), CFTimeZoneGetTypeID());
}

// Against the precise clock: time() follows a coarser one that may lag it by a tick.
TEST(CFAbsoluteTime, CountsFrom2001) {
  auto unixNow = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  // Two readings of the system clock bracket the CF one, so the test needs no guess at how long
  // the calls take.
  const CFAbsoluteTime before = unixNow() - kCFAbsoluteTimeIntervalSince1970;
  const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
  const CFAbsoluteTime after = unixNow() - kCFAbsoluteTimeIntervalSince1970;
  // A time since 1970 held as a double is only good to a quarter of a microsecond.
  constexpr double kRounding = 1e-6;
  EXPECT_GE(now, before - kRounding);
  EXPECT_LE(now, after + kRounding);
}

}  // namespace
