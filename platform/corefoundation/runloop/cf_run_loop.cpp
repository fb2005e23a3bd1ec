// The C face of run loops and version-0 sources.
#include <CoreFoundation/CFRunLoop.h>

#include "cf_object.h"
#include "mode_name.h"
#include "run_loop.h"
#include "run_loop_source.h"
#include "thread_run_loops.h"

extern "C" {

const CFRunLoopMode kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFRunLoopMode kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");

CFTypeID CFRunLoopGetTypeID(void) { return cf::kRunLoopTypeId; }

CFTypeID CFRunLoopSourceGetTypeID(void) { return cf::kRunLoopSourceTypeId; }

// By CoreFoundation's Get rule the caller does not own the reference, here and in
// CFRunLoopGetCurrent.
CFRunLoopRef CFRunLoopGetMain(void) { return cf::runLoopRef(&cf::mainRunLoop()); }

CFRunLoopRef CFRunLoopGetCurrent(void) { return cf::runLoopRef(&cf::currentRunLoop()); }

void CFRunLoopRun(void) {
  CFRunLoopRunResult result;
  do {
    // The limit is over three hundred years, and a run that does time out is simply started again.
    // The loop ends only when it is stopped or the run reports that it has finished.
    result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0e10, false);
  } while (result != kCFRunLoopRunStopped && result != kCFRunLoopRunFinished);
}

// There is no run loop parameter: a thread can run only its own loop. CFRunLoopStop and
// CFRunLoopWakeUp take one, so another thread can reach a loop that is running.
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
  return cf::currentRunLoop().run(cf::modeName(mode, "CFRunLoopRunInMode"), seconds, returnAfterSourceHandled);
}

void CFRunLoopStop(CFRunLoopRef rl) { cf::runLoop(rl, "CFRunLoopStop")->stop(); }

void CFRunLoopWakeUp(CFRunLoopRef rl) { cf::runLoop(rl, "CFRunLoopWakeUp")->wakeUp(); }

Boolean CFRunLoopIsWaiting(CFRunLoopRef rl) { return cf::runLoop(rl, "CFRunLoopIsWaiting")->isWaiting(); }

// A null result means a missing context or a version other than 0, so callers must check it before
// adding the source.
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order, CFRunLoopSourceContext *context) {
  // Only version 0 exists here: version-1 sources wait on Mach ports.
  if (context == nullptr || context->version != 0) return nullptr;
  return cf::runLoopSourceRef(new cf::RunLoopSource(order, *context));
}

// The source does the scheduling and is told which loop to join; removal goes through the source
// in the same way. Only CFRunLoopContainsSource asks the loop itself.
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  cf::RunLoop *loop = cf::runLoop(rl, "CFRunLoopAddSource");
  cf::runLoopSource(source, "CFRunLoopAddSource")->schedule(*loop, mode);
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  cf::RunLoop *loop = cf::runLoop(rl, "CFRunLoopRemoveSource");
  cf::runLoopSource(source, "CFRunLoopRemoveSource")->unschedule(*loop, cf::modeName(mode, "CFRunLoopRemoveSource"));
}

Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  const cf::RunLoop *loop = cf::runLoop(rl, "CFRunLoopContainsSource");
  const cf::RunLoopSource *s = cf::runLoopSource(source, "CFRunLoopContainsSource");
  return loop->contains(*s, cf::modeName(mode, "CFRunLoopContainsSource"));
}

// By CoreFoundation's contract a signal only marks the source as due. A client that wants a
// sleeping loop to act on it at once also calls CFRunLoopWakeUp.
void CFRunLoopSourceSignal(CFRunLoopSourceRef source) { cf::runLoopSource(source, "CFRunLoopSourceSignal")->signal(); }

// Invalidation is final and applies to every loop and mode the source was added to, unlike
// CFRunLoopRemoveSource, which names one of each. FileDescriptor::invalidate does the same to its
// source before it closes the descriptor, so that no loop still polls it.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
  cf::runLoopSource(source, "CFRunLoopSourceInvalidate")->invalidate();
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) {
  return cf::runLoopSource(source, "CFRunLoopSourceIsValid")->isValid();
}

}  // extern "C"
