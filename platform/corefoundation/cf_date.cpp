// Absolute time: now, and of a Gregorian date in a zone (ICU's calendar, for the zone's DST rules).
#include <CoreFoundation/CFDate.h>

#include <unicode/gregocal.h>

#include <time.h>

#include "cf_time_zone.h"

extern "C" {

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) - kCFAbsoluteTimeIntervalSince1970 + now.tv_nsec / 1e9;
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate, CFTimeZoneRef tz) {
  const icu::TimeZone &zone =
      tz != nullptr ? cf::timeZone(tz, "CFGregorianDateGetAbsoluteTime")->zone() : *icu::TimeZone::getGMT();
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(zone, status);
  // Proleptic Gregorian, as CoreFoundation counts: no switch to the Julian calendar in 1582.
  calendar.setGregorianChange(U_DATE_MIN, status);
  calendar.clear();
  calendar.set(UCAL_EXTENDED_YEAR, gdate.year);
  calendar.set(UCAL_MONTH, gdate.month - 1);
  calendar.set(UCAL_DATE, gdate.day);
  calendar.set(UCAL_HOUR_OF_DAY, gdate.hour);
  calendar.set(UCAL_MINUTE, gdate.minute);
  const UDate minute = calendar.getTime(status);
  if (U_FAILURE(status)) return 0.0;
  return cf::fromICUDate(minute) + gdate.second;
}

}  // extern "C"
