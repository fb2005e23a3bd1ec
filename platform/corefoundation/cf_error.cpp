// CFError: a domain, a code and the user info it was made with.
#include "cf_error.h"

#include <cstring>
#include <string>

#include "cf_object.h"
#include "cf_string.h"

namespace {

class Error : public cf::Object {
 public:
  Error(CFErrorDomain domain, CFIndex code, CFDictionaryRef userInfo)
      : Object(cf::kErrorTypeId),
        domain_(static_cast<CFStringRef>(CFRetain(domain))),
        code_(code),
        userInfo_(userInfo) {
    if (userInfo_ != nullptr) CFRetain(userInfo_);
  }
  ~Error() override {
    CFRelease(domain_);
    if (userInfo_ != nullptr) CFRelease(userInfo_);
  }

  CFErrorDomain domain() const { return domain_; }
  CFIndex code() const { return code_; }

  std::string text() const {
    std::string text = "The operation couldn\u2019t be completed. ";
    if (CFEqual(domain_, kCFErrorDomainPOSIX)) return text + std::strerror(static_cast<int>(code_));
    return text + "(" + cf::encodeUTF8(cf::string(domain_, "CFErrorCopyDescription")->text()) + " error " +
           std::to_string(code_) + ".)";
  }
  std::string description() const override {
    return "Error Domain=" + cf::encodeUTF8(cf::string(domain_, "CFError")->text()) + " Code=" + std::to_string(code_);
  }

 private:
  const CFStringRef domain_;
  const CFIndex code_;
  const CFDictionaryRef userInfo_;
};

Error *error(CFErrorRef ref, const char *caller) { return cf::as<Error>(ref, cf::kErrorTypeId, caller); }

}  // namespace

namespace cf {

void reportPOSIXError(CFErrorRef *error, int code) {
  if (error != nullptr) *error = CFErrorCreate(nullptr, kCFErrorDomainPOSIX, code, nullptr);
}

}  // namespace cf

extern "C" {

const CFErrorDomain kCFErrorDomainPOSIX = CFSTR("NSPOSIXErrorDomain");
const CFErrorDomain kCFErrorDomainOSStatus = CFSTR("NSOSStatusErrorDomain");
const CFErrorDomain kCFErrorDomainMach = CFSTR("NSMachErrorDomain");
const CFErrorDomain kCFErrorDomainCocoa = CFSTR("NSCocoaErrorDomain");

CFTypeID CFErrorGetTypeID(void) { return cf::kErrorTypeId; }

CFErrorRef CFErrorCreate(CFAllocatorRef, CFErrorDomain domain, CFIndex code, CFDictionaryRef userInfo) {
  cf::string(domain, "CFErrorCreate");
  return cf::refAs<CFErrorRef>(new Error(domain, code, userInfo));
}

CFErrorDomain CFErrorGetDomain(CFErrorRef err) { return error(err, "CFErrorGetDomain")->domain(); }

CFIndex CFErrorGetCode(CFErrorRef err) { return error(err, "CFErrorGetCode")->code(); }

CFStringRef CFErrorCopyDescription(CFErrorRef err) {
  return cf::createStringFromUTF8(error(err, "CFErrorCopyDescription")->text());
}

}  // extern "C"
