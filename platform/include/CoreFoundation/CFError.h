#ifndef FSEVENTS_STANDIN_CFERROR_H
#define FSEVENTS_STANDIN_CFERROR_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>

CF_EXTERN_C_BEGIN

typedef CFStringRef CFErrorDomain;
typedef struct __CFError *CFErrorRef;

// The domains, under the names the real system gives them.
CF_EXPORT extern const CFErrorDomain kCFErrorDomainPOSIX;
CF_EXPORT extern const CFErrorDomain kCFErrorDomainOSStatus;
CF_EXPORT extern const CFErrorDomain kCFErrorDomainMach;
CF_EXPORT extern const CFErrorDomain kCFErrorDomainCocoa;

CF_EXPORT CFTypeID CFErrorGetTypeID(void);
// Create rule. The domain must not be NULL; userInfo (may be NULL) is retained. Ours: userInfo is
// kept, never read.
CF_EXPORT CFErrorRef CFErrorCreate(CFAllocatorRef allocator, CFErrorDomain domain, CFIndex code,
                                   CFDictionaryRef userInfo);
// Get rule.
CF_EXPORT CFErrorDomain CFErrorGetDomain(CFErrorRef err);
CF_EXPORT CFIndex CFErrorGetCode(CFErrorRef err);
// Copy rule: "The operation couldn’t be completed. " then, in the POSIX domain, the system's text
// for the code, elsewhere "(<domain> error <code>.)", as the real system says without a
// description of the error's own.
CF_EXPORT CFStringRef CFErrorCopyDescription(CFErrorRef err);

CF_EXTERN_C_END

#endif
