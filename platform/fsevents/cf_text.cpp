/*
 * Converts between CFStrings and std::string, checking the type on the way in and falling back to
 * a second encoding on the way out.
 */
#include "cf_text.h"

#include <vector>

namespace fsevents {

std::optional<std::string> utf8Text(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
  CFStringRef text = static_cast<CFStringRef>(value);
  // The maximum size leaves out the terminator, hence the extra byte: 3 UTF-16 units need up to 9
  // bytes, so 10.
  std::vector<char> buffer(CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1);
  if (!CFStringGetCString(text, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8))
    return std::nullopt;
  return std::string(buffer.data());
}

CFStringRef createPathString(const std::string &path) {
  CFStringRef text = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
  if (text != nullptr) return text;
  return CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingISOLatin1);
}

}  // namespace fsevents
