/*
 * Turns a service number into a host entry point and caches it per process. HostServiceEntry
 * indexes the table directly with the enum value, and LookUp asks the host by the row's name only
 * while the slot is null. Until gResolver is set, every lookup gives null, and slots already
 * filled keep their entry even if gResolver changes later.
 */
#include <atomic>

#include "plugin/host_services.h"

REALResolver gResolver;

namespace {

struct HostServiceSlot {
  const char *name;
  // Any thread may fill a slot first; all store the same entry point, so relaxed order suffices.
  std::atomic<void *> entry;
};

// The "LenB" slot is filled through "REALLoadGlobalMethod", not through the resolver.
HostServiceSlot gHostServiceSlots[kHostServiceCount] = {
    {"REALinRuntime", {}},
    {"PluginRegisterClass", {}},
    {"REALLockString", {}},
    {"REALUnlockString", {}},
    {"REALLockObject", {}},
    {"REALUnlockObject", {}},
    {"RuntimeUBound", {}},
    {"RuntimeDirectReadStringArray", {}},
    {"PluginObjectArrayGetProc", {}},
    {"PluginStringArrayInsertProc", {}},
    {"RuntimeArrayCreateSingleDimBoundedArray", {}},
    {"GetEventInstance", {}},
    {"PluginNewInstance", {}},
    {"REALLoadObjectMethod", {}},
    {"REALLoadGlobalMethod", {}},
    {"REALGetPropValueString", {}},
    {"REALGetPropValueInteger", {}},
    {"REALSetPropValueString", {}},
    {"REALSetPropValueInteger", {}},
    {"RuntimeRaiseException", {}},
    {"PluginCallFunctionWithExceptionHandler", {}},
    {"memoryBlockGetPtr", {}},
    {"memoryBlockGetSize", {}},
    {"REALGetStringEncoding", {}},
    {"StringGetCString", {}},
    {"LenB( s as string ) as integer", {}},
    {"REALGetStringCFString", {}},
    {"REALBuildString", {}},
    {"REALBuildStringWithEncoding", {}},
    {"REALConvertString", {}},
    {"REALSetStringEncoding", {}},
};

// "LenB" re-enters HostServiceEntry, but for the kServiceLoadGlobalMethod slot, which goes to the
// resolver; the nesting therefore ends after one level.
void *LookUp(HostService service) {
  const char *name = gHostServiceSlots[service].name;
  if (service == kServiceLenB) {
    auto loadGlobal = HostServiceFunction<void *(*)(const char *, const char *)>(kServiceLoadGlobalMethod);
    return loadGlobal ? loadGlobal(nullptr, name) : nullptr;
  }
  return gResolver ? gResolver(name) : nullptr;
}

}  // namespace

void *HostServiceEntry(HostService service) {
  HostServiceSlot &slot = gHostServiceSlots[service];
  void *entry = slot.entry.load(std::memory_order_relaxed);
  if (!entry) {
    entry = LookUp(service);
    // A failed lookup stores null, which is the same as an unfilled slot, so no separate "missing"
    // state is needed.
    slot.entry.store(entry, std::memory_order_relaxed);
  }
  return entry;
}
