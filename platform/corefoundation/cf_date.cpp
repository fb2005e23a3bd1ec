// Absolute time: now, and of a Gregorian date in a zone (ICU's zones, for their DST rules).
#include <CoreFoundation/CFDate.h>

#include <time.h>

#include <cstdint>

#include "cf_time_zone.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;

int64_t floorDiv(int64_t value, int64_t divisor) { return value / divisor - (value % divisor < 0 ? 1 : 0); }

// Days from 2001-01-01 to the date on the proleptic Gregorian calendar (no switch to the Julian one
// in 1582, as CoreFoundation counts). Done in 64-bit integers rather than by ICU's calendar, which
// overflows silently long before the ends of a 32-bit year. Months outside 1..12 carry into the
// year and days outside the month into the next or previous month, as callers with raw fields rely on.
int64_t daysSince2001(int64_t year, int64_t month, int64_t day) {
  year += floorDiv(month - 1, 12);
  month -= 12 * floorDiv(month - 1, 12);
  // Counted from March 1, so the leap day falls at the end of the counting year.
  if (month <= 2) --year;
  const int64_t era = floorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 0000-03-01 is 730791 days before 2001-01-01.
  return era * 146097 + dayOfEra - 730791;
}

// The zone's offset in effect at that wall-clock time there (0 when ICU cannot say).
double secondsFromGMTAtLocalTime(const icu::TimeZone &zone, CFAbsoluteTime local) {
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone.getOffset(cf::toICUDate(local), true, raw, dst, status);
  return U_FAILURE(status) ? 0.0 : (raw + dst) / 1000.0;
}

}  // namespace

extern "C" {

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) - kCFAbsoluteTimeIntervalSince1970 + now.tv_nsec / 1e9;
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate, CFTimeZoneRef tz) {
  const double days = static_cast<double>(daysSince2001(gdate.year, gdate.month, gdate.day));
  const CFAbsoluteTime local = days * kSecondsPerDay + gdate.hour * 3600.0 + gdate.minute * 60.0 + gdate.second;
  if (tz == nullptr) return local;
  return local - secondsFromGMTAtLocalTime(cf::timeZone(tz, "CFGregorianDateGetAbsoluteTime")->zone(), local);
}

}  // extern "C"
