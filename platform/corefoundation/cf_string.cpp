#include "cf_string.h"

#include <unicode/ustring.h>

#include <functional>

namespace cf {

String::String(std::u16string text, bool isMutable)
    : Object(kStringTypeId), text_(std::move(text)), mutable_(isMutable) {}

// The one way to a writable text_. Refusing immutable strings here keeps the cached ASCII copy
// from going stale.
std::u16string &String::mutableText(const char *caller) {
  if (!mutable_) fatal(caller, "attempt to mutate an immutable string");
  return text_;
}

const char *String::asciiCString() const {
  if (mutable_) return nullptr;
  // Threads may share an immutable string, so call_once lets one build the copy while the others
  // wait; the pointer then stays valid until the string is destroyed.
  std::call_once(asciiMade_, [this] {
    for (char16_t unit : text_)
      if (unit == 0 || unit > 0x7F) return;
    // Reached only if no unit was rejected. The early return above leaves ascii_ empty, and since
    // the once_flag is then spent, later calls answer null without scanning again.
    ascii_.emplace(text_.begin(), text_.end());
  });
  return ascii_ ? ascii_->c_str() : nullptr;
}

std::string String::description() const { return encodeUTF8(text_); }

// Compares unit by unit with no normalization: U+00E9 and "e" followed by U+0301 are different
// strings. Mutability plays no part.
bool String::equals(const Object &other) const { return text_ == static_cast<const String &>(other).text_; }

CFHashCode String::hash() const { return std::hash<std::u16string>()(text_); }

String *string(CFStringRef ref, const char *caller) { return as<String>(ref, kStringTypeId, caller); }

CFStringRef createString(std::u16string text) { return refAs<CFStringRef>(new String(std::move(text), false)); }

CFStringRef createStringFromUTF8(const std::string &utf8) {
  // A UTF-8 sequence never yields more UTF-16 units than it has bytes.
  std::u16string text(utf8.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  // A failed conversion gives an empty string, so the caller gets a valid reference either way.
  text.resize(U_SUCCESS(status) ? length : 0);
  return createString(std::move(text));
}

// A sequence never decodes to more units than it has bytes, so length units suffice. The two bytes
// C3 A9 start with room for 2 units and shrink to 1. A completely filled buffer lacks ICU's NUL,
// but that is a warning, which U_FAILURE ignores.
std::optional<std::u16string> decodeUTF8(const char *bytes, size_t length) {
  std::u16string text(length, u'\0');
  int32_t units = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(text.data(), static_cast<int32_t>(text.size()), &units, bytes, static_cast<int32_t>(length), &status);
  if (U_FAILURE(status)) return std::nullopt;
  text.resize(units);
  return text;
}

std::string encodeUTF8(const std::u16string &text) {
  // At most three UTF-8 bytes per UTF-16 unit.
  std::string utf8(text.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  utf8.resize(U_SUCCESS(status) ? length : 0);
  return utf8;
}

}  // namespace cf

namespace {

void checkRange(const std::u16string &text, CFIndex location, CFIndex length, const char *caller) {
  const auto size = static_cast<CFIndex>(text.size());
  // Comparing with size - location avoids the overflow that location + length could hit. For size
  // 5 and location 3, length 2 passes and 4 fails. An empty range at the very end is allowed.
  if (location < 0 || length < 0 || location > size || length > size - location)
    cf::fatal(caller, "range out of bounds");
}

}  // namespace

extern "C" {

CFTypeID CFStringGetTypeID(void) { return cf::kStringTypeId; }

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar *chars, CFIndex numChars) {
  if (numChars < 0 || (chars == nullptr && numChars > 0))
    cf::fatal("CFStringCreateWithCharacters", "invalid characters");
  return cf::createString(std::u16string(reinterpret_cast<const char16_t *>(chars), numChars));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
  cf::String *string = cf::string(theString, "CFStringCreateCopy");
  if (!string->isMutable()) return static_cast<CFStringRef>(CFRetain(theString));
  return cf::createString(string->text());
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex maxLength, CFStringRef theString) {
  const std::u16string &text = cf::string(theString, "CFStringCreateMutableCopy")->text();
  // A non-zero maxLength is a fixed capacity the copy must fit in.
  if (maxLength < 0 || (maxLength > 0 && static_cast<CFIndex>(text.size()) > maxLength))
    cf::fatal("CFStringCreateMutableCopy", "string longer than maxLength");
  return cf::refAs<CFMutableStringRef>(new cf::String(text, true));
}

CFIndex CFStringGetLength(CFStringRef theString) {
  return static_cast<CFIndex>(cf::string(theString, "CFStringGetLength")->text().size());
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
  const std::u16string &text = cf::string(theString, "CFStringGetCharacterAtIndex")->text();
  // Asking for a length of 1 also rejects idx equal to the size, which a bare location check would
  // let through.
  checkRange(text, idx, 1, "CFStringGetCharacterAtIndex");
  return text[idx];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar *buffer) {
  const std::u16string &text = cf::string(theString, "CFStringGetCharacters")->text();
  checkRange(text, range.location, range.length, "CFStringGetCharacters");
  // Copies exactly range.length units and adds no NUL, so the buffer needs room for just those.
  text.copy(reinterpret_cast<char16_t *>(buffer), range.length, range.location);
}

}  // extern "C"
