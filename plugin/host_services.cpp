// Every operation: the entry point from its slot, or the missing-service value when there is none.
#include "plugin/host_services.h"

namespace {

// Only Result is named by the caller; Args are deduced from the arguments and become the parameter
// types of the host function pointer. An argument of another width or type would therefore change
// the signature the host is called with, without a compile error. Naming Result also lets nullptr
// or 0 serve as whenMissing.
template <class Result, class... Args>
Result CallService(HostService service, Result whenMissing, Args... args) {
  auto function = HostServiceFunction<Result (*)(Args...)>(service);
  return function ? function(args...) : whenMissing;
}

// With no result to substitute, a missing service makes the call do nothing, and the caller is not
// told.
template <class... Args>
void CallProcedure(HostService service, Args... args) {
  if (auto function = HostServiceFunction<void (*)(Args...)>(service)) function(args...);
}

}  // namespace

RBBoolean REALinRuntime() { return CallService<RBBoolean>(kServiceInRuntime, false); }

void REALRegisterClass(REALclassDefinition *definition) { CallProcedure(kServiceRegisterClass, definition); }

void REALLockString(REALstring string) { CallProcedure(kServiceLockString, string); }

void REALUnlockString(REALstring string) { CallProcedure(kServiceUnlockString, string); }

void REALLockObject(REALobject object) { CallProcedure(kServiceLockObject, object); }

void REALUnlockObject(REALobject object) { CallProcedure(kServiceUnlockObject, object); }

RBInteger REALGetArrayUBound(void *array) { return CallService<RBInteger>(kServiceArrayUBound, 0, array); }

// Takes two steps: the service does not insert but returns the insertion function for this array,
// which is then called with the index and value. If the service is missing or returns null, the
// value is not inserted.
void REALInsertArrayValueString(REALarrayString array, RBInteger index, REALstring value) {
  typedef void (*Inserter)(REALarrayString, RBInteger, REALstring);
  auto inserter = CallService<Inserter>(kServiceStringArrayInsertProc, nullptr, array);
  if (inserter) inserter(array, index, value);
}

FSEventsCallbackHandler REALGetEventInstance(REALobject instance, uintptr_t eventIdentifier) {
  return CallService<FSEventsCallbackHandler>(kServiceGetEventInstance, nullptr, instance, eventIdentifier);
}

REALobject REALnewInstance(const char *className) {
  return CallService<REALobject>(kServiceNewInstance, nullptr, className);
}

void *REALLoadObjectMethod(REALobject object, const char *declaration) {
  return CallService<void *>(kServiceLoadObjectMethod, nullptr, object, declaration);
}

// Shares its slot with the lookup of "LenB", so whichever comes first fills it for both.
void *REALLoadFrameworkMethod(const char *module, const char *declaration) {
  return CallService<void *>(kServiceLoadGlobalMethod, nullptr, module, declaration);
}

// When the service is missing, the result is false and *value is left untouched, so callers must
// test the result or initialise the variable first. The integer version below behaves the same
// way.
RBBoolean REALGetPropValueString(REALobject object, const char *name, REALstring *value) {
  return CallService<RBBoolean>(kServiceGetPropValueString, false, object, name, value);
}

RBBoolean REALGetPropValueInteger(REALobject object, const char *name, RBInteger *value) {
  return CallService<RBBoolean>(kServiceGetPropValueInteger, false, object, name, value);
}

void REALSetPropValueString(REALobject object, const char *name, REALstring value) {
  CallProcedure(kServiceSetPropValueString, object, name, value);
}

void REALSetPropValueInteger(REALobject object, const char *name, RBInteger value) {
  CallProcedure(kServiceSetPropValueInteger, object, name, value);
}

// Returns with nothing raised when the service is missing, so code after the call must be able to
// run.
void REALRaiseException(REALobject exception) { CallProcedure(kServiceRaiseException, exception); }

// CallService does not fit here, because a missing service must not mean that the work is skipped:
// `function` is then called directly, without the host's handler around it, and null is returned.
REALobject REALCallFunctionWithExceptionHandler(void (*function)(void *), void *argument) {
  auto call = HostServiceFunction<REALobject (*)(void (*)(void *), void *)>(kServiceCallFunctionWithExceptionHandler);
  if (call) return call(function, argument);
  function(argument);
  return nullptr;
}

void *REALMemoryBlockGetPtr(REALobject block) {
  return CallService<void *>(kServiceMemoryBlockGetPtr, nullptr, block);
}

RBInteger REALMemoryBlockGetSize(REALobject block) {
  return CallService<RBInteger>(kServiceMemoryBlockGetSize, 0, block);
}

uint32_t REALGetStringEncoding(REALstring string) {
  return CallService<uint32_t>(kServiceGetStringEncoding, 0, string);
}

// The two services are asked independently, so null bytes can come with a count above 0, and valid
// bytes with a count of 0. Callers must check both. byteCount is written unconditionally and must
// not be null.
const char *REALGetStringContents(REALstring string, RBInteger *byteCount) {
  const char *bytes = CallService<const char *>(kServiceStringGetCString, nullptr, string);
  *byteCount = CallService<RBInteger>(kServiceLenB, 0, string);
  return bytes;
}

CFStringRef REALGetStringCFString(REALstring string, RBBoolean stripAmpersands) {
  return CallService<CFStringRef>(kServiceGetStringCFString, nullptr, string, stripAmpersands);
}

REALstring originalREALBuildString(const char *bytes, int32_t byteCount) {
  return CallService<REALstring>(kServiceBuildString, nullptr, bytes, byteCount);
}

REALstring REALBuildStringWithEncoding(const char *bytes, int32_t byteCount, uint32_t encoding) {
  return CallService<REALstring>(kServiceBuildStringWithEncoding, nullptr, bytes, byteCount, encoding);
}

// A missing service gives null, not the unconverted string, so callers cannot use the result
// unchecked.
REALstring REALConvertString(REALstring string, uint32_t encoding) {
  return CallService<REALstring>(kServiceConvertString, nullptr, string, encoding);
}

void REALSetStringEncoding(REALstring string, uint32_t encoding) {
  CallProcedure(kServiceSetStringEncoding, string, encoding);
}
