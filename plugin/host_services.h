// The host's services as the plug-in reaches them: by name, through the resolver the host handed to
// REALPluginMain. Each operation looks its service up on first use and keeps the answer in its own
// slot; a service the host does not offer is asked for again on the next call.
#ifndef FSEVENTS_PLUGIN_HOST_SERVICES_H
#define FSEVENTS_PLUGIN_HOST_SERVICES_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "plugin/class_records.h"

// Host handles: opaque, reference counted by the host; null is the host's nil.
typedef struct REALobjectStruct *REALobject;
typedef struct REALstringStruct *REALstring;
typedef struct REALfolderItemStruct *REALfolderItem;
typedef struct _REALarrayString *REALarrayString;
typedef struct _REALarrayFolderitem *REALarrayFolderitem;
typedef struct _REALdate *REALdate;
typedef struct _REALdateTime *REALdateTime;

typedef int64_t RBInteger;
typedef bool RBBoolean;

typedef void *(*REALResolver)(const char *entryName);

// The handler the host gives for the "Callback" event.
typedef void (*FSEventsCallbackHandler)(REALobject instance, RBInteger index, RBInteger count,
                                        REALstring path, RBInteger flags, uint64_t eventID);

extern REALResolver gResolver;

// One slot per service, in the order of the table in host_service_table.cpp.
enum HostService {
  kServiceInRuntime,
  kServiceRegisterClass,
  kServiceLockString,
  kServiceUnlockString,
  kServiceLockObject,
  kServiceUnlockObject,
  kServiceArrayUBound,
  kServiceDirectReadStringArray,
  kServiceObjectArrayGetProc,
  kServiceStringArrayInsertProc,
  kServiceCreateArray,
  kServiceGetEventInstance,
  kServiceNewInstance,
  kServiceLoadObjectMethod,
  kServiceLoadGlobalMethod,
  kServiceGetPropValueString,
  kServiceGetPropValueInteger,
  kServiceSetPropValueString,
  kServiceSetPropValueInteger,
  kServiceRaiseException,
  kServiceCallFunctionWithExceptionHandler,
  kServiceMemoryBlockGetPtr,
  kServiceMemoryBlockGetSize,
  kServiceGetStringEncoding,
  kServiceStringGetCString,
  kServiceLenB,
  kServiceGetStringCFString,
  kServiceBuildString,
  kServiceBuildStringWithEncoding,
  kServiceConvertString,
  kServiceSetStringEncoding,
  kHostServiceCount
};

// The service's entry point from its slot, looking it up first if the slot is empty; null when the
// host does not offer it.
void *HostServiceEntry(HostService service);

// The entry point as the function type the service has.
template <class Function>
Function HostServiceFunction(HostService service) {
  return reinterpret_cast<Function>(HostServiceEntry(service));
}

RBBoolean REALinRuntime();
void REALRegisterClass(REALclassDefinition *definition);
void REALLockString(REALstring string);
void REALUnlockString(REALstring string);
void REALLockObject(REALobject object);
void REALUnlockObject(REALobject object);
RBInteger REALGetArrayUBound(void *array);
void REALInsertArrayValueString(REALarrayString array, RBInteger index, REALstring value);
FSEventsCallbackHandler REALGetEventInstance(REALobject instance, uintptr_t eventIdentifier);
REALobject REALnewInstance(const char *className);
void *REALLoadObjectMethod(REALobject object, const char *declaration);
void *REALLoadFrameworkMethod(const char *module, const char *declaration);
RBBoolean REALGetPropValueString(REALobject object, const char *name, REALstring *value);
RBBoolean REALGetPropValueInteger(REALobject object, const char *name, RBInteger *value);
void REALSetPropValueString(REALobject object, const char *name, REALstring value);
void REALSetPropValueInteger(REALobject object, const char *name, RBInteger value);
void REALRaiseException(REALobject exception);
REALobject REALCallFunctionWithExceptionHandler(void (*function)(void *), void *argument);
void *REALMemoryBlockGetPtr(REALobject block);
RBInteger REALMemoryBlockGetSize(REALobject block);
uint32_t REALGetStringEncoding(REALstring string);
// The string's bytes (valid while it is locked) and, through the host's "LenB", their count (0 when
// that function cannot be had).
const char *REALGetStringContents(REALstring string, RBInteger *byteCount);
CFStringRef REALGetStringCFString(REALstring string, RBBoolean stripAmpersands);
REALstring originalREALBuildString(const char *bytes, int32_t byteCount);
REALstring REALBuildStringWithEncoding(const char *bytes, int32_t byteCount, uint32_t encoding);
REALstring REALConvertString(REALstring string, uint32_t encoding);
void REALSetStringEncoding(REALstring string, uint32_t encoding);

#endif
