// The plug-in's own UTF-32 reading, for hosts that cannot build UTF-32 strings themselves.
#ifndef FSEVENTS_CONVERT_UTF32_TO_UTF16_H
#define FSEVENTS_CONVERT_UTF32_TO_UTF16_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>

// UTF-16 units needed for `unitCount` UTF-32 units at worst, with the terminating zero unit.
constexpr size_t UTF16CapacityForUTF32(size_t unitCount) { return 2 * unitCount + 1; }

// Writes the UTF-16 form of `unitCount` UTF-32 units (machine order, any alignment) to `out`,
// followed by a zero unit, and returns the units written before the zero. Lone surrogates are
// dropped; values beyond U+10FFFF become U+FFFD.
size_t ConvertUTF32ToUTF16(const void *utf32, size_t unitCount, UniChar *out);

#endif
