// CFArray: an ordered list of values that the array's callbacks retain and release.
#include <CoreFoundation/CFArray.h>

#include <vector>

#include "cf_collection_description.h"
#include "cf_object.h"

namespace {

// Adapts CFRetain to the callback's signature, which also passes an allocator.
const void *retainValue(CFAllocatorRef, const void *value) { return CFRetain(value); }
void releaseValue(CFAllocatorRef, const void *value) { CFRelease(value); }

class Array : public cf::Object {
 public:
  Array(const CFArrayCallBacks *callBacks, bool isMutable)
      : Object(cf::kArrayTypeId), callBacks_(callBacks ? *callBacks : CFArrayCallBacks{}), mutable_(isMutable) {}

  // Balances the retain made for each stored value.
  ~Array() override {
    if (callBacks_.release == nullptr) return;
    for (const void *value : values_) callBacks_.release(kCFAllocatorDefault, value);
  }

  const CFArrayCallBacks &callBacks() const { return callBacks_; }
  const std::vector<const void *> &values() const { return values_; }
  bool isMutable() const { return mutable_; }
  CFIndex count() const { return static_cast<CFIndex>(values_.size()); }

  void append(const void *value) { values_.push_back(retained(value)); }
  void insert(CFIndex idx, const void *value) { values_.insert(values_.begin() + idx, retained(value)); }

  // The new value is retained before the old one is released, so setting a value in its own place
  // never frees it.
  void set(CFIndex idx, const void *value) {
    // The index must already lie between 0 and the count, which CFArraySetValueAtIndex checks.
    if (idx == count()) {
      append(value);
      return;
    }
    const void *old = values_[idx];
    // What the retain callback returns is stored, and that may be a different pointer from the one
    // passed in.
    values_[idx] = retained(value);
    if (callBacks_.release) callBacks_.release(kCFAllocatorDefault, old);
  }

  // Puts each value on an indented line with commas between them; an empty array gives "()".
  std::string description() const override {
    std::string text = "(";
    const char *separator = "\n    ";
    for (const void *value : values_) {
      text += separator + cf::describeValue(value, callBacks_.copyDescription);
      separator = ",\n    ";
    }
    return text + (values_.empty() ? ")" : "\n)");
  }

  // Compares in order, using this array's equal callback and not the other's. The cast relies on
  // the caller having made sure that both are arrays.
  bool equals(const Object &other) const override {
    const auto &theirs = static_cast<const Array &>(other).values_;
    if (theirs.size() != values_.size()) return false;
    for (size_t i = 0; i < values_.size(); ++i)
      if (!valuesEqual(values_[i], theirs[i])) return false;
    return true;
  }

  // The count alone is enough for the rule that equal arrays have equal hashes. The callbacks
  // offer no way to hash a value, so arrays of the same length share a hash.
  CFHashCode hash() const override { return values_.size(); }

 private:
  const void *retained(const void *value) const {
    return callBacks_.retain ? callBacks_.retain(kCFAllocatorDefault, value) : value;
  }
  // The same pointer counts as equal without asking the callback; with no callback, nothing else
  // does.
  bool valuesEqual(const void *a, const void *b) const {
    return a == b || (callBacks_.equal != nullptr && callBacks_.equal(a, b));
  }

  const CFArrayCallBacks callBacks_;
  std::vector<const void *> values_;
  const bool mutable_;
};

Array *array(CFArrayRef ref, const char *caller) { return cf::as<Array>(ref, cf::kArrayTypeId, caller); }

// Each public function that changes an array goes through here. The caller's name goes into the
// fatal message.
Array *mutableArray(CFMutableArrayRef ref, const char *caller) {
  Array *target = array(ref, caller);
  if (!target->isMutable()) cf::fatal(caller, "attempt to mutate an immutable array");
  return target;
}

}  // namespace

extern "C" {

// Pass this for arrays of CoreFoundation objects, which the array then keeps alive. The values
// must not be null, since CFRetain does not accept it.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainValue, releaseValue, CFCopyDescription, CFEqual};

CFTypeID CFArrayGetTypeID(void) { return cf::kArrayTypeId; }

// A null list is fine when numValues is 0. The values are copied out, so the caller's list may go
// away afterwards.
CFArrayRef CFArrayCreate(CFAllocatorRef, const void **values, CFIndex numValues, const CFArrayCallBacks *callBacks) {
  if (numValues < 0 || (values == nullptr && numValues > 0)) cf::fatal("CFArrayCreate", "invalid values");
  auto *created = new Array(callBacks, false);
  for (CFIndex i = 0; i < numValues; ++i) created->append(values[i]);
  return cf::refAs<CFArrayRef>(created);
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
  const Array *source = array(theArray, "CFArrayCreateCopy");
  // Takes over the source's callbacks, so each value is retained once more and the copy outlives
  // the source. The copy is immutable even when the source is not.
  auto *copy = new Array(&source->callBacks(), false);
  for (const void *value : source->values()) copy->append(value);
  return cf::refAs<CFArrayRef>(copy);
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks *callBacks) {
  if (capacity < 0) cf::fatal("CFArrayCreateMutable", "negative capacity");
  // Documented as a maximum, yet the real arrays grow past it and clients rely on that (capacity
  // 1, then several appends): a hint, and one not worth reserving memory for.
  return cf::refAs<CFMutableArrayRef>(new Array(callBacks, true));
}

CFIndex CFArrayGetCount(CFArrayRef theArray) { return array(theArray, "CFArrayGetCount")->count(); }

// The value is not retained for the caller, who must do so to keep it beyond the array's life or
// its replacement there.
const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
  const auto &values = array(theArray, "CFArrayGetValueAtIndex")->values();
  if (idx < 0 || idx >= static_cast<CFIndex>(values.size())) cf::fatal("CFArrayGetValueAtIndex", "index out of bounds");
  return values[idx];
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void *value) {
  mutableArray(theArray, "CFArrayAppendValue")->append(value);
}

void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void *value) {
  Array *target = mutableArray(theArray, "CFArraySetValueAtIndex");
  // The count itself is allowed: setting there appends.
  if (idx < 0 || idx > target->count()) cf::fatal("CFArraySetValueAtIndex", "index out of bounds");
  target->set(idx, value);
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void *value) {
  Array *target = mutableArray(theArray, "CFArrayInsertValueAtIndex");
  // The count itself is allowed: inserting there appends.
  if (idx < 0 || idx > target->count()) cf::fatal("CFArrayInsertValueAtIndex", "index out of bounds");
  target->insert(idx, value);
}

}  // extern "C"
