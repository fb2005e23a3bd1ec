/*
 * Re-encodes UTF-32 as UTF-16, unit by unit, into a buffer the caller must have sized with
 * UTF16CapacityForUTF32, since no bound is checked here.
 */
#include "convert/utf32_to_utf16.h"

#include <cstdint>
#include <cstring>

size_t ConvertUTF32ToUTF16(const void *utf32, size_t unitCount, UniChar *out) {
  const char *in = static_cast<const char *>(utf32);
  size_t written = 0;
  for (size_t i = 0; i < unitCount; ++i) {
    uint32_t value;
    memcpy(&value, in + 4 * i, sizeof value);
    if (value >= 0xD800 && value <= 0xDFFF) continue;
    if (value <= 0xFFFF) {
      out[written++] = static_cast<UniChar>(value);
    } else if (value <= 0x10FFFF) {
      // U+1F600 less 0x10000 is 0xF600; its upper bits, 0x3D, give 0xD83D and its low ten, 0x200,
      // give 0xDE00.
      out[written++] = static_cast<UniChar>(0xD800 + ((value - 0x10000) >> 10));
      out[written++] = static_cast<UniChar>(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      out[written++] = 0xFFFD;
    }
  }
  out[written] = 0;
  return written;
}
