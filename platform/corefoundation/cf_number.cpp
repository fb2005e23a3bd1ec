// CFNumber: a signed integer, read back in the width the caller asks for.
#include <CoreFoundation/CFNumber.h>

#include <cstdint>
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

// The width of each integer type, in bytes; 0 for a type we do not know.
size_t widthOf(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      return 1;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return 2;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
      return 4;
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
      return 8;
    case kCFNumberLongType:
    case kCFNumberNSIntegerType:
      return sizeof(long);
    case kCFNumberCFIndexType:
      return sizeof(CFIndex);
  }
  return 0;
}

template <class Integer>
SInt64 readAs(const void *valuePtr) {
  Integer value;
  std::memcpy(&value, valuePtr, sizeof value);
  return value;
}

SInt64 read(const void *valuePtr, size_t width) {
  switch (width) {
    case 1:
      return readAs<int8_t>(valuePtr);
    case 2:
      return readAs<int16_t>(valuePtr);
    case 4:
      return readAs<int32_t>(valuePtr);
  }
  return readAs<int64_t>(valuePtr);
}

// Stores the value truncated to the width; false when that lost something.
template <class Integer>
bool writeAs(SInt64 value, void *valuePtr) {
  const auto narrow = static_cast<Integer>(value);
  std::memcpy(valuePtr, &narrow, sizeof narrow);
  return narrow == value;
}

bool write(SInt64 value, void *valuePtr, size_t width) {
  switch (width) {
    case 1:
      return writeAs<int8_t>(value, valuePtr);
    case 2:
      return writeAs<int16_t>(value, valuePtr);
    case 4:
      return writeAs<int32_t>(value, valuePtr);
  }
  return writeAs<int64_t>(value, valuePtr);
}

}  // namespace

extern "C" {

CFTypeID CFNumberGetTypeID(void) { return cf::kNumberTypeId; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void *valuePtr) {
  if (valuePtr == nullptr) cf::fatal("CFNumberCreate", "NULL value");
  const size_t width = widthOf(theType);
  if (width == 0) return nullptr;
  return cf::refAs<CFNumberRef>(new Number(read(valuePtr, width)));
}

// Like the real one, a lossy read still stores the truncated value and answers false.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr) {
  const SInt64 value = cf::as<Number>(number, cf::kNumberTypeId, "CFNumberGetValue")->value();
  if (valuePtr == nullptr) cf::fatal("CFNumberGetValue", "NULL value pointer");
  const size_t width = widthOf(theType);
  return width != 0 && write(value, valuePtr, width);
}

}  // extern "C"
