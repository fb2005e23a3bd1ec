// The C face of CFFileDescriptor.
#include <CoreFoundation/CFFileDescriptor.h>

#include "file_descriptor.h"
#include "run_loop_source.h"

extern "C" {

CFTypeID CFFileDescriptorGetTypeID(void) { return cf::kFileDescriptorTypeId; }

CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef, CFFileDescriptorNativeDescriptor fd,
                                           Boolean closeOnInvalidate, CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext *context) {
  if (fd < 0) return nullptr;
  // A missing context becomes an all-null one, so FileDescriptor finds no retain or release to
  // call and passes a null info to the callback.
  const CFFileDescriptorContext none{};
  return cf::fileDescriptorRef(new cf::FileDescriptor(fd, closeOnInvalidate, callout, context ? *context : none));
}

CFFileDescriptorNativeDescriptor CFFileDescriptorGetNativeDescriptor(CFFileDescriptorRef f) {
  return cf::fileDescriptor(f, "CFFileDescriptorGetNativeDescriptor")->native();
}

// A callback turns its type off when it becomes due, so a client that wants more calls this again,
// usually from the callback itself.
void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes) {
  cf::fileDescriptor(f, "CFFileDescriptorEnableCallBacks")->enable(callBackTypes);
}

void CFFileDescriptorDisableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes) {
  cf::fileDescriptor(f, "CFFileDescriptorDisableCallBacks")->disable(callBackTypes);
}

// A second call does nothing. A callback already running on another thread is not waited for, so
// it can still be using the context's info when this returns.
void CFFileDescriptorInvalidate(CFFileDescriptorRef f) {
  cf::fileDescriptor(f, "CFFileDescriptorInvalidate")->invalidate();
}

Boolean CFFileDescriptorIsValid(CFFileDescriptorRef f) {
  return cf::fileDescriptor(f, "CFFileDescriptorIsValid")->isValid();
}

CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef, CFFileDescriptorRef f, CFIndex order) {
  // While a live source exists it is returned again with a new reference, and order counts only
  // when one is created. An invalidated descriptor gives null.
  cf::RunLoopSource *source = cf::fileDescriptor(f, "CFFileDescriptorCreateRunLoopSource")->copySource(order);
  return source != nullptr ? cf::runLoopSourceRef(source) : nullptr;
}

}  // extern "C"
