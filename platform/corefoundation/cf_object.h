// The object model behind every CF type of the stand-in: a reference count, a type id and a
// description. CFRetain/CFRelease/CFGetTypeID work on this base; each CF type derives from it.
#ifndef FSEVENTS_STANDIN_CF_OBJECT_H
#define FSEVENTS_STANDIN_CF_OBJECT_H

#include <CoreFoundation/CFBase.h>

#include <atomic>
#include <string>

namespace cf {

// One id per kind; mutable and immutable variants share theirs.
enum TypeId : CFTypeID {
  kStringTypeId = 7,
  kArrayTypeId = 19,
  kDictionaryTypeId = 18,
  kNumberTypeId = 22,
  kURLTypeId = 29,
  kUUIDTypeId = 34,
  kTimeZoneTypeId = 41,
  kRunLoopTypeId = 43,
  kRunLoopSourceTypeId = 46,
  kFileDescriptorTypeId = 52,
  // Not a CF type on the real system; an object here for its count and its references.
  kDispatchQueueTypeId = 60,
  kErrorTypeId = 61,
};

class Object {
 public:
  explicit Object(CFTypeID type);
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;
  virtual ~Object();

  CFTypeID type() const { return type_; }
  void retain();
  // Takes a reference unless the last one is already gone: for a holder that keeps a pointer to
  // the object without a reference of its own.
  bool tryRetain();
  // Drops one reference and deletes the object at zero.
  void release();
  CFIndex retainCount() const;
  // Immortal objects (constant strings) ignore retain and release and are never counted as live.
  void makeImmortal();

  virtual std::string description() const;
  virtual bool equals(const Object &other) const { return this == &other; }
  virtual CFHashCode hash() const { return reinterpret_cast<CFHashCode>(this); }

 private:
  const CFTypeID type_;
  std::atomic<CFIndex> refs_{1};
  std::atomic<bool> immortal_{false};
};

// The object behind a CF reference; aborts with a message on NULL (the real framework crashes).
Object *object(CFTypeRef ref, const char *caller);

// The object as the derived type, or aborts with a message when the type id does not match.
template <class T>
T *as(CFTypeRef ref, CFTypeID expected, const char *caller);

template <class T>
CFTypeRef ref(T *object) {
  return static_cast<const Object *>(object);
}

// The same reference as one of the typed CF references (CFStringRef, CFMutableArrayRef, ...).
template <class Ref, class T>
Ref refAs(T *object) {
  return static_cast<Ref>(const_cast<void *>(ref(object)));
}

// Prints "caller: message" to standard error and aborts: the real framework's programming errors.
[[noreturn]] void fatal(const char *caller, const char *message);

}  // namespace cf

#include "cf_object_inl.h"

#endif
