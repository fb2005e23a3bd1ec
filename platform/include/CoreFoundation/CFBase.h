// Our own declarations of the CoreFoundation base types, under Apple's names and signatures.
#ifndef FSEVENTS_STANDIN_CFBASE_H
#define FSEVENTS_STANDIN_CFBASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
// Opens a brace that only CF_EXTERN_C_END closes, so the two must be used in pairs. C linkage
// keeps C++ from mangling the names.
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END }
#else
#define CF_EXTERN_C_BEGIN
#define CF_EXTERN_C_END
#endif

// Keeps the symbol visible outside the shared library even when it is built with hidden visibility
// by default.
#define CF_EXPORT __attribute__((visibility("default")))

CF_EXTERN_C_BEGIN

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
// One UTF-16 code unit, not a whole character: those beyond U+FFFF take two.
typedef UInt16 UniChar;

// Signed, so that kCFNotFound (-1) fits.
typedef signed long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;

// The index or size a search or query returns when there is none.
enum { kCFNotFound = -1 };

// Covers location up to but not including location + length: {2, 3} means indexes 2, 3 and 4.
typedef struct {
  CFIndex location;
  CFIndex length;
} CFRange;

static inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
  CFRange range = {location, length};
  return range;
}

// Every reference type here converts to this implicitly, so the compiler cannot catch a pointer
// that is no CF object.
typedef const void *CFTypeRef;
typedef const struct __CFString *CFStringRef;
typedef struct __CFString *CFMutableStringRef;
typedef const struct __CFAllocator *CFAllocatorRef;

typedef const void *(*CFAllocatorRetainCallBack)(const void *info);
typedef void (*CFAllocatorReleaseCallBack)(const void *info);
typedef CFStringRef (*CFAllocatorCopyDescriptionCallBack)(const void *info);

// NULL and kCFAllocatorDefault both mean the default allocator.
CF_EXPORT extern const CFAllocatorRef kCFAllocatorDefault;

// Each retain must be balanced by one CFRelease.
CF_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
CF_EXPORT void CFRelease(CFTypeRef cf);
CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
CF_EXPORT Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
// Values that CFEqual calls equal must hash alike; the reverse does not hold.
CF_EXPORT CFHashCode CFHash(CFTypeRef cf);
CF_EXPORT CFStringRef CFCopyDescription(CFTypeRef cf);

CF_EXTERN_C_END

#endif
