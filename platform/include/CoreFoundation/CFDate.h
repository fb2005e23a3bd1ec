#ifndef FSEVENTS_STANDIN_CFDATE_H
#define FSEVENTS_STANDIN_CFDATE_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef double CFTimeInterval;
// Seconds since 2001-01-01 00:00:00 GMT.
typedef CFTimeInterval CFAbsoluteTime;

// Unix time = absolute time + this.
#define kCFAbsoluteTimeIntervalSince1970 978307200.0

typedef const struct __CFTimeZone *CFTimeZoneRef;

typedef struct {
  SInt32 year;
  SInt8 month;
  SInt8 day;
  SInt8 hour;
  SInt8 minute;
  double second;
} CFGregorianDate;

CF_EXPORT CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);
// A NULL zone means GMT.
CF_EXPORT CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate, CFTimeZoneRef tz);

CF_EXTERN_C_END

#endif
