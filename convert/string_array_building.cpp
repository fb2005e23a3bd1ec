// New host string arrays, filled from CoreFoundation arrays of paths.
#include "convert/cfstring_to_rbstring.h"
#include "convert/held_references.h"
#include "convert/string_arrays.h"

REALarrayString REALCreateArray(int32_t elementType, RBInteger upperBound) {
  auto create = HostServiceFunction<REALarrayString (*)(int32_t, RBInteger)>(kServiceCreateArray);
  return create ? create(elementType, upperBound) : nullptr;
}

void AddStringArray(REALarrayString array, CFArrayRef strings) {
  if (!array) return;
  CFIndex count = CFArrayGetCount(strings);
  RBInteger position = 0;
  for (CFIndex i = 0; i < count; ++i) {
    const void *value = CFArrayGetValueAtIndex(strings, i);
    if (!value) continue;
    // The host array takes its own reference; ours goes once the string is stored.
    HeldString string(CFString2RBString(static_cast<CFStringRef>(value)));
    REALInsertArrayValueString(array, position++, string.get());
    string.reset();
  }
}
