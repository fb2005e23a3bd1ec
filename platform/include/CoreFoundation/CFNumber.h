#ifndef FSEVENTS_STANDIN_CFNUMBER_H
#define FSEVENTS_STANDIN_CFNUMBER_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef enum {
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4
} CFNumberType;

typedef const struct __CFNumber *CFNumberRef;

CF_EXPORT CFTypeID CFNumberGetTypeID(void);
CF_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType, const void *valuePtr);
// False when the value does not fit the asked type.
CF_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr);

CF_EXTERN_C_END

#endif
