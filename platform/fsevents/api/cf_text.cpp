#include "cf_text.h"

#include "name_bytes.h"

namespace fsevents {

std::optional<std::string> bytesOf(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
  CFStringRef text = static_cast<CFStringRef>(value);
  std::u16string characters(static_cast<size_t>(CFStringGetLength(text)), u'\0');
  CFStringGetCharacters(text, CFRangeMake(0, static_cast<CFIndex>(characters.size())),
                        reinterpret_cast<UniChar *>(characters.data()));
  return nameBytes(characters);
}

// From the characters, not from UTF-8 bytes, which would lose a leading U+FEFF as a byte-order mark.
CFStringRef createPathString(const std::string &path) {
  const std::u16string text = nameText(path);
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(text.data()),
                                      static_cast<CFIndex>(text.size()));
}

}  // namespace fsevents
