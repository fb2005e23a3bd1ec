// A host date as the service counts time: its fields read as a local time in the system's zone.
#include "fsevents/members.h"

namespace {

// Both host date classes carry these integer properties; nothing else of them is read.
double AbsoluteTimeOfDateFields(REALobject date) {
  if (!date) return 0.0;
  RBInteger fields[6] = {};
  const char *const names[6] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
  for (int i = 0; i < 6; ++i)
    if (!REALGetPropValueInteger(date, names[i], &fields[i])) return 0.0;

  CFGregorianDate gregorian = {};
  gregorian.year = static_cast<SInt32>(fields[0]);
  gregorian.month = static_cast<SInt8>(fields[1]);
  gregorian.day = static_cast<SInt8>(fields[2]);
  gregorian.hour = static_cast<SInt8>(fields[3]);
  gregorian.minute = static_cast<SInt8>(fields[4]);
  gregorian.second = static_cast<double>(fields[5]);

  CFTimeZoneRef zone = CFTimeZoneCopySystem();
  CFAbsoluteTime time = CFGregorianDateGetAbsoluteTime(gregorian, zone);
  if (zone) CFRelease(zone);
  return time;
}

}  // namespace

double GetAbsoluteTime(REALdate theDate) { return AbsoluteTimeOfDateFields(reinterpret_cast<REALobject>(theDate)); }

double GetAbsoluteDateTime(REALdateTime theDate) {
  return AbsoluteTimeOfDateFields(reinterpret_cast<REALobject>(theDate));
}
