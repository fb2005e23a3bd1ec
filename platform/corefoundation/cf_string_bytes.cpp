// The CFString functions that take or give bytes in an encoding.
#include <CoreFoundation/CFString.h>

#include <climits>
#include <cstring>

#include "cf_string.h"
#include "cf_string_encoding.h"

extern "C" {

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8 *bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation) {
  if (numBytes < 0 || (bytes == nullptr && numBytes > 0)) cf::fatal("CFStringCreateWithBytes", "invalid bytes");
  auto text = cf::decodeBytes(bytes, static_cast<size_t>(numBytes), encoding, isExternalRepresentation);
  if (!text) return nullptr;
  return cf::createString(std::move(*text));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding) {
  if (cStr == nullptr) cf::fatal("CFStringCreateWithCString", "NULL argument");
  return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8 *>(cStr), static_cast<CFIndex>(std::strlen(cStr)),
                                 encoding, false);
}

Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  const std::u16string &text = cf::string(theString, "CFStringGetCString")->text();
  if (buffer == nullptr || bufferSize <= 0) return false;
  buffer[0] = '\0';
  auto bytes = cf::encodeText(text, encoding);
  // The terminating NUL needs room too.
  if (!bytes || static_cast<CFIndex>(bytes->size()) >= bufferSize) return false;
  std::memcpy(buffer, bytes->data(), bytes->size());
  buffer[bytes->size()] = '\0';
  return true;
}

// Apple allows NULL whenever the string has no such buffer at hand. Ours has one for ASCII text in
// the encodings that agree with ASCII, as the real strings usually do; anything else gives NULL and
// the caller falls back to CFStringGetCString.
const char *CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
  const cf::String *string = cf::string(theString, "CFStringGetCStringPtr");
  switch (encoding) {
    case kCFStringEncodingASCII:
    case kCFStringEncodingUTF8:
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingWindowsLatin1:
      return string->asciiCString();
  }
  return nullptr;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  auto perUnit = cf::maxBytesPerUnit(encoding);
  if (!perUnit || length < 0 || length > LONG_MAX / *perUnit) return kCFNotFound;
  return length * *perUnit;
}

}  // extern "C"
