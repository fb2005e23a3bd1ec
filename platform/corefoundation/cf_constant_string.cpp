// CFSTR: one immortal string per text, shared by every caller in the process.
#include <CoreFoundation/CFString.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "cf_string.h"

namespace {

// The mutex guards byText, whose keys are copies of the text, so equal literals at different
// addresses find the same string.
struct ConstantStrings {
  std::mutex mutex;
  std::unordered_map<std::string, CFStringRef> byText;
};

ConstantStrings &constantStrings() {
  // Allocated once and never destroyed, so constants stay usable while other statics are being
  // torn down at exit.
  static ConstantStrings &strings = *new ConstantStrings;
  return strings;
}

}  // namespace

extern "C" CFStringRef __CFStringMakeConstantString(const char *cStr) {
  if (cStr == nullptr) cf::fatal("__CFStringMakeConstantString", "NULL argument");
  ConstantStrings &strings = constantStrings();
  // Held from lookup to insertion; otherwise two threads could each create a string for the same
  // text.
  std::lock_guard<std::mutex> lock(strings.mutex);
  auto found = strings.byText.find(cStr);
  if (found != strings.byText.end()) return found->second;

  auto text = cf::decodeUTF8(cStr, std::strlen(cStr));
  if (!text) cf::fatal("__CFStringMakeConstantString", "constant string is not UTF-8");
  CFStringRef constant = cf::createString(std::move(*text));
  // Without this, a caller's surplus CFRelease could free the string the map still points to.
  cf::object(constant, "__CFStringMakeConstantString")->makeImmortal();
  strings.byText.emplace(cStr, constant);
  return constant;
}
