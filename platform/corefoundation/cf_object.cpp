/*
 * Implements shared ownership for CF objects and the C functions that dispatch to them. A
 * reference is a pointer to the Object base, which object() checks for NULL before the call goes
 * on to the virtual methods or the counter. Objects start with one reference and delete themselves
 * when release() drops the last. A process-wide counter follows construction, destruction and the
 * move to immortality.
 */
#include "cf_object.h"

#include <CoreFoundation/CFString.h>
#include <standin/cf_live_objects.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "cf_string.h"

namespace cf {
namespace {

// Never destroyed, so objects released during static destruction can still update it.
std::atomic<CFIndex> &liveObjects() {
  static std::atomic<CFIndex> &count = *new std::atomic<CFIndex>(0);
  return count;
}

}  // namespace

Object::Object(CFTypeID type) : type_(type) { liveObjects().fetch_add(1, std::memory_order_relaxed); }

Object::~Object() { liveObjects().fetch_sub(1, std::memory_order_relaxed); }

// Relaxed order is enough because the caller already holds a reference, which keeps the object
// alive.
void Object::retain() {
  if (immortal_.load(std::memory_order_relaxed)) return;
  refs_.fetch_add(1, std::memory_order_relaxed);
}

bool Object::tryRetain() {
  if (immortal_.load(std::memory_order_relaxed)) return true;
  CFIndex refs = refs_.load(std::memory_order_relaxed);
  // A failed exchange reloads refs, so zero is tested again before each attempt and a count that
  // has reached zero is never raised.
  do {
    if (refs == 0) return false;
  } while (!refs_.compare_exchange_weak(refs, refs + 1, std::memory_order_relaxed));
  return true;
}

void Object::release() {
  if (immortal_.load(std::memory_order_relaxed)) return;
  // acq_rel: every write made through other references happens before the delete.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

CFIndex Object::retainCount() const {
  // Like the real framework, an immortal object reports a count no balanced code can reach.
  if (immortal_.load(std::memory_order_relaxed)) return LONG_MAX;
  return refs_.load(std::memory_order_relaxed);
}

void Object::makeImmortal() {
  // The exchange makes repeated calls subtract once. The destructor's own decrement does not
  // follow, because release() no longer deletes the object.
  if (!immortal_.exchange(true)) liveObjects().fetch_sub(1, std::memory_order_relaxed);
}

std::string Object::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "<CFType %p [type %lu]>", static_cast<const void *>(this), type_);
  return text;
}

Object *object(CFTypeRef ref, const char *caller) {
  if (ref == nullptr) fatal(caller, "NULL argument");
  // References are const pointers, yet retaining and releasing must change the counter.
  return const_cast<Object *>(static_cast<const Object *>(ref));
}

void fatal(const char *caller, const char *message) {
  std::fprintf(stderr, "%s: %s\n", caller, message);
  // abort() need not flush streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace cf

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = nullptr;

CFTypeRef CFRetain(CFTypeRef cf) {
  cf::object(cf, "CFRetain")->retain();
  return cf;
}

void CFRelease(CFTypeRef cf) { cf::object(cf, "CFRelease")->release(); }

CFIndex CFGetRetainCount(CFTypeRef cf) { return cf::object(cf, "CFGetRetainCount")->retainCount(); }

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf::object(cf, "CFGetTypeID")->type(); }

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  const cf::Object *a = cf::object(cf1, "CFEqual");
  const cf::Object *b = cf::object(cf2, "CFEqual");
  // Matching types first is what makes the downcasts inside the equals() overrides valid.
  return a == b || (a->type() == b->type() && a->equals(*b));
}

CFHashCode CFHash(CFTypeRef cf) { return cf::object(cf, "CFHash")->hash(); }

// The caller owns the new string and must release it, as describeValue does.
CFStringRef CFCopyDescription(CFTypeRef cf) {
  return cf::createStringFromUTF8(cf::object(cf, "CFCopyDescription")->description());
}

CFIndex CFStandInLiveObjectCount(void) { return cf::liveObjects().load(std::memory_order_relaxed); }

}  // extern "C"
