// The encoding codes host strings carry: CoreFoundation's numbers, plus one of the host's own.
#ifndef FSEVENTS_CONVERT_TEXT_ENCODINGS_H
#define FSEVENTS_CONVERT_TEXT_ENCODINGS_H

#include <cstdint>

enum : uint32_t {
  kTextEncodingMacRoman = 0,
  kTextEncodingUTF16 = 0x100,
  kTextEncodingISOLatin1 = 0x201,
  kTextEncodingWindowsLatin1 = 0x500,
  kTextEncodingASCII = 0x600,
  kTextEncodingUTF8 = 0x08000100,
  kTextEncodingUTF32 = 0x0C000100,
  // The host's mark for a string whose encoding it does not know.
  kTextEncodingUnknown = 0xFFFF,
};

#endif
