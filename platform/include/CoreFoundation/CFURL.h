#ifndef FSEVENTS_STANDIN_CFURL_H
#define FSEVENTS_STANDIN_CFURL_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFError.h>

CF_EXTERN_C_BEGIN

typedef enum { kCFURLPOSIXPathStyle = 0 } CFURLPathStyle;

typedef const struct __CFURL *CFURLRef;

CF_EXPORT CFTypeID CFURLGetTypeID(void);
CF_EXPORT CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath,
                                                 CFURLPathStyle pathStyle, Boolean isDirectory);
CF_EXPORT CFURLRef CFURLCreateWithString(CFAllocatorRef allocator, CFStringRef URLString, CFURLRef baseURL);
/* Follows the Copy rule: the caller must release the returned string. */
CF_EXPORT CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle);

// Create rule. The bytes are a POSIX path (NULL for none); a relative one is taken against the
// current folder now, so every URL here is absolute.
CF_EXPORT CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8 *buffer,
                                                           CFIndex bufLen, Boolean isDirectory);
// Copy rule; the URL itself, retained (every URL here is absolute).
CF_EXPORT CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL);

// The calls below take file URLs; another scheme aborts with a message.
// Copy rule: the last component of the path, without its '/'; "/" for the root.
CF_EXPORT CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
// Create rule: the URL of the folder above, ending in '/'; the root gives "file:///../".
CF_EXPORT CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator, CFURLRef url);
// Create rule: the path with one more component (escaped as needed), '/' after it for a directory.
CF_EXPORT CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url,
                                                         CFStringRef pathComponent, Boolean isDirectory);

// True when the item exists (links followed). Otherwise false and, when error is not NULL, *error
// is a new error (Create rule), ours in the POSIX domain with the errno of the failure (EINVAL for
// a URL of another scheme).
CF_EXPORT Boolean CFURLResourceIsReachable(CFURLRef url, CFErrorRef *error);
// Create rule: a URL naming the item by volume and number ("file:///.file/id=<dev>.<inode>", '/'
// after it for a directory); NULL and *error as above when there is no such item.
CF_EXPORT CFURLRef CFURLCreateFileReferenceURL(CFAllocatorRef allocator, CFURLRef url, CFErrorRef *error);
// Create rule: for a reference URL the file URL of the item's canonical path (links resolved), for
// a file URL the URL itself, retained; NULL and *error as above when the item cannot be found.
// Ours: an item moved since its reference was made is not found.
CF_EXPORT CFURLRef CFURLCreateFilePathURL(CFAllocatorRef allocator, CFURLRef url, CFErrorRef *error);

CF_EXTERN_C_END

#endif
