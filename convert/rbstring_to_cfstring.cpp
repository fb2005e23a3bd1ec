#include "convert/rbstring_to_cfstring.h"

#include <cstring>

#include "convert/held_references.h"
#include "convert/text_encodings.h"

namespace {

// Host UTF-32 text is in the machine's byte order unless a leading byte-order mark says otherwise.
// CoreFoundation honours a mark of either order (and drops it) but reads unmarked UTF-32 as
// big-endian, so unmarked text is read with the machine's order named.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const CFStringEncoding kMachineOrderUTF32 = kCFStringEncodingUTF32LE;
#else
const CFStringEncoding kMachineOrderUTF32 = kCFStringEncodingUTF32BE;
#endif

CFStringEncoding UTF32Reading(const UInt8 *bytes, RBInteger count) {
  static const UInt8 kLittleEndianMark[4] = {0xFF, 0xFE, 0, 0};
  static const UInt8 kBigEndianMark[4] = {0, 0, 0xFE, 0xFF};
  const bool marked = count >= 4 && (memcmp(bytes, kLittleEndianMark, 4) == 0 || memcmp(bytes, kBigEndianMark, 4) == 0);
  return marked ? kCFStringEncodingUTF32 : kMachineOrderUTF32;
}

CFStringRef CreateFromHostBytes(const char *bytes, RBInteger count, uint32_t encoding) {
  static const char kNoBytes[2] = {};
  if (count < 0 || (count > 0 && !bytes)) return nullptr;
  if (!bytes) bytes = kNoBytes;
  const UInt8 *data = reinterpret_cast<const UInt8 *>(bytes);
  switch (encoding) {
    case kTextEncodingUTF16:
      return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(bytes), count / 2);
    case kTextEncodingUTF32:
      return CFStringCreateWithBytes(nullptr, data, count, UTF32Reading(data, count), true);
    default:
      return CFStringCreateWithBytes(nullptr, data, count, encoding, true);
  }
}

// Reads the bytes in place; the lock pins them and is given back on every way out. A host that
// cannot lock gets no unlock either, which would give up a reference that is not ours.
CFStringRef CreateFromLockedBytes(REALstring string, uint32_t encoding) {
  const bool canLock = HostServiceEntry(kServiceLockString) != nullptr;
  if (canLock) REALLockString(string);
  HeldString lock(canLock ? string : nullptr);
  RBInteger count = 0;
  const char *bytes = REALGetStringContents(string, &count);
  CFStringRef result = CreateFromHostBytes(bytes, count, encoding);
  lock.reset();
  return result;
}

}  // namespace

CFStringRef RBString2CFString(REALstring string) {
  if (!string) return nullptr;
  uint32_t encoding = REALGetStringEncoding(string);
  // The host's own conversion is not trusted with text whose encoding it does not know.
  if (encoding == kTextEncodingUnknown) return CreateFromLockedBytes(string, kTextEncodingMacRoman);
  if (CFStringRef converted = REALGetStringCFString(string, false)) return converted;
  return CreateFromLockedBytes(string, encoding);
}
