// CFNumber: a signed integer, read back in the width the caller asks for.
#include <CoreFoundation/CFNumber.h>

#include <cstring>
#include <functional>
#include <string>

#include "cf_object.h"

namespace {

class Number : public cf::Object {
 public:
  explicit Number(SInt64 value) : Object(cf::kNumberTypeId), value_(value) {}

  SInt64 value() const { return value_; }

  std::string description() const override { return std::to_string(value_); }
  bool equals(const Object &other) const override { return value_ == static_cast<const Number &>(other).value_; }
  CFHashCode hash() const override { return std::hash<SInt64>()(value_); }

 private:
  const SInt64 value_;
};

}  // namespace

extern "C" {

CFTypeID CFNumberGetTypeID(void) { return cf::kNumberTypeId; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void *valuePtr) {
  if (valuePtr == nullptr) cf::fatal("CFNumberCreate", "NULL value");
  switch (theType) {
    case kCFNumberSInt32Type: {
      SInt32 value;
      std::memcpy(&value, valuePtr, sizeof value);
      return cf::refAs<CFNumberRef>(new Number(value));
    }
    case kCFNumberSInt64Type: {
      SInt64 value;
      std::memcpy(&value, valuePtr, sizeof value);
      return cf::refAs<CFNumberRef>(new Number(value));
    }
  }
  return nullptr;
}

// Like the real one, a lossy read still stores the truncated value and answers false.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr) {
  const SInt64 value = cf::as<Number>(number, cf::kNumberTypeId, "CFNumberGetValue")->value();
  if (valuePtr == nullptr) cf::fatal("CFNumberGetValue", "NULL value pointer");
  switch (theType) {
    case kCFNumberSInt32Type: {
      const auto narrow = static_cast<SInt32>(value);
      std::memcpy(valuePtr, &narrow, sizeof narrow);
      return narrow == value;
    }
    case kCFNumberSInt64Type:
      std::memcpy(valuePtr, &value, sizeof value);
      return true;
  }
  return false;
}

}  // extern "C"
