// The object behind CFStringRef and CFMutableStringRef: UTF-16 text, as CFString keeps it.
#ifndef FSEVENTS_STANDIN_CF_STRING_H
#define FSEVENTS_STANDIN_CF_STRING_H

#include <CoreFoundation/CFString.h>

#include <mutex>
#include <optional>
#include <string>

#include "cf_object.h"

namespace cf {

class String : public Object {
 public:
  String(std::u16string text, bool isMutable);

  const std::u16string &text() const { return text_; }
  bool isMutable() const { return mutable_; }
  // The text to change in place; aborts with a message when the string is immutable.
  std::u16string &mutableText(const char *caller);
  // The text as a NUL-terminated ASCII string, made on first use and kept as long as the string;
  // null for a mutable string (its text may change) or for text that is not ASCII without NULs.
  const char *asciiCString() const;

  std::string description() const override;
  bool equals(const Object &other) const override;
  CFHashCode hash() const override;

 private:
  std::u16string text_;
  const bool mutable_;
  mutable std::once_flag asciiMade_;
  mutable std::optional<std::string> ascii_;
};

// The string behind a reference; aborts on NULL or on an object that is no string.
String *string(CFStringRef ref, const char *caller);

// A new immutable string with one reference.
CFStringRef createString(std::u16string text);
// The same from UTF-8 text that the library itself made (descriptions): ill-formed bytes become U+FFFD.
CFStringRef createStringFromUTF8(const std::string &utf8);

// Strict UTF-8 decoding: nothing when the bytes are not well-formed UTF-8.
std::optional<std::u16string> decodeUTF8(const char *bytes, size_t length);
// UTF-8 of the text; lone surrogates become U+FFFD.
std::string encodeUTF8(const std::u16string &text);

}  // namespace cf

#endif
