// The service's batches, one handler call per event.
#include "convert/cfstring_to_rbstring.h"
#include "fsevents/batch_delivery.h"
#include "fsevents/instance_data.h"
#include "fsevents/members.h"
#include "fsevents/stream_context.h"
#include "fsevents/tables.h"
#include "plugin/startup.h"

namespace {

// Hosts that speak control version 9 leave in the event record the address of a record of their
// own, whose second word is the identifier. Without that address there is no handler to ask for.
FSEventsCallbackHandler CallbackHandler(REALobject instance) {
  uintptr_t field = FSEventsEvents[0].forSystemUse;
  if (CurrentREALControlVersion != 9) return REALGetEventInstance(instance, field);
  return field ? REALGetEventInstance(instance, reinterpret_cast<const uintptr_t *>(field)[1]) : nullptr;
}

// Anything but a CFString (an extended-data dictionary, a missing element) reaches the program as nil.
REALstring EventPath(CFArrayRef paths, size_t index) {
  if (!paths || static_cast<CFIndex>(index) >= CFArrayGetCount(paths)) return nullptr;
  CFTypeRef path = CFArrayGetValueAtIndex(paths, static_cast<CFIndex>(index));
  if (!path || CFGetTypeID(path) != CFStringGetTypeID()) return nullptr;
  return CFString2RBString(static_cast<CFStringRef>(path));
}

}  // namespace

void FSEventsTQW_Callback(ConstFSEventStreamRef, void *info, size_t numEvents, void *eventPaths,
                          const FSEventStreamEventFlags eventFlags[], const FSEventStreamEventId eventIds[]) {
  if (!info) return;
  REALobject instance = StreamContextInstance(info);
  if (!InstanceData(instance)->stream) return;
  // One look-up per batch; a program without a handler costs no path conversions.
  FSEventsCallbackHandler handler = CallbackHandler(instance);
  if (!handler) return;

  BatchDelivery delivery(instance, info);
  auto paths = static_cast<CFArrayRef>(eventPaths);
  auto count = static_cast<RBInteger>(numEvents);
  for (size_t i = 0; i < numEvents && !delivery.ended(); ++i) {
    REALstring path = EventPath(paths, i);
    // Zero-extended: a flags word with bit 31 set stays positive.
    RBInteger flags = eventFlags ? static_cast<RBInteger>(eventFlags[i]) : 0;
    handler(instance, static_cast<RBInteger>(i), count, path, flags, eventIds ? eventIds[i] : 0);
    if (path) REALUnlockString(path);
  }
}
