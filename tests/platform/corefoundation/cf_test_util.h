// Small helpers for the CoreFoundation tests.
#ifndef FSEVENTS_TESTS_CF_TEST_UTIL_H
#define FSEVENTS_TESTS_CF_TEST_UTIL_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace cf_test {

// Releases the CF object it holds.
struct Releaser {
  // The null check covers direct calls, since CFRelease aborts on null; unique_ptr itself never
  // calls its deleter for null.
  void operator()(const void *object) const {
    if (object != nullptr) CFRelease(object);
  }
};
// A CF reference is already a pointer, so the pointer is stripped here and unique_ptr adds it
// back: get() returns a plain Ref.
template <class Ref>
using Owned = std::unique_ptr<std::remove_pointer_t<Ref>, Releaser>;

// Takes over the one reference a Create or Copy call returned. A borrowed reference, such as a Get
// result, would be released once too often.
template <class Ref>
Owned<Ref> own(Ref ref) {
  return Owned<Ref>(ref);
}

inline std::u16string characters(CFStringRef string) {
  // The length counts UTF-16 units, so a character beyond the BMP takes two.
  std::u16string text(static_cast<size_t>(CFStringGetLength(string)), u'\0');
  CFStringGetCharacters(string, CFRangeMake(0, static_cast<CFIndex>(text.size())),
                        reinterpret_cast<UniChar *>(text.data()));
  return text;
}

inline std::string utf8(CFStringRef string) {
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
  std::string text(static_cast<size_t>(size), '\0');
  if (!CFStringGetCString(string, text.data(), size, kCFStringEncodingUTF8)) return "<not UTF-8>";
  // The buffer has worst-case size: "é" gets 4 bytes but fills 2, so the text is cut at its NUL.
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

inline Owned<CFStringRef> makeString(const std::string &utf8Text) {
  return own(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(utf8Text.data()),
                                     static_cast<CFIndex>(utf8Text.size()), kCFStringEncodingUTF8, false));
}

// Sets TZ (or unsets it, for nothing) for the life of the object.
class ScopedTZ {
 public:
  explicit ScopedTZ(const std::optional<std::string> &value) {
    // Copied, because setenv may invalidate the pointer getenv returned.
    if (const char *old = std::getenv("TZ")) old_ = old;
    if (value)
      setenv("TZ", value->c_str(), 1);
    else
      unsetenv("TZ");
  }
  ~ScopedTZ() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
  }
  ScopedTZ(const ScopedTZ &) = delete;
  ScopedTZ &operator=(const ScopedTZ &) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace cf_test

#endif
