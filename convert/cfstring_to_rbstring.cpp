#include "convert/cfstring_to_rbstring.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "convert/text_encodings.h"
#include "convert/unicode_string.h"

namespace {

// Strings up to this many UTF-16 units are converted in a frame buffer of 600 bytes (3 per unit at
// worst); longer ones in a heap block of 6 bytes per unit.
const CFIndex kFrameUnits = 99;
const CFIndex kFrameBytes = 600;
const CFIndex kHeapBytesPerUnit = 6;

REALstring BuildFromUTF8Buffer(CFStringRef string, char *buffer, CFIndex size) {
  if (!CFStringGetCString(string, buffer, size, kCFStringEncodingUTF8)) return nullptr;
  return REALBuildUnicodeString(buffer, static_cast<RBInteger>(strlen(buffer)), kTextEncodingUTF8);
}

}  // namespace

REALstring CFString2RBString(CFStringRef string) {
  if (!string) return nullptr;
  CFIndex length = CFStringGetLength(string);
  if (length <= 0) return nullptr;
  if (length <= kFrameUnits) {
    char buffer[kFrameBytes + 1] = {};
    return BuildFromUTF8Buffer(string, buffer, kFrameBytes);
  }
  CFIndex size = kHeapBytesPerUnit * length;
  std::unique_ptr<char, decltype(&free)> block(static_cast<char *>(calloc(static_cast<size_t>(size), 1)), &free);
  if (!block) return nullptr;
  return BuildFromUTF8Buffer(string, block.get(), size);
}
