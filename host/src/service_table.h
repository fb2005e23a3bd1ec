// The table behind the resolver: every service by name, offered or removed, well-behaved or made
// to fail or throw, with its look-ups and calls counted.
#ifndef HOST_SRC_SERVICE_TABLE_H
#define HOST_SRC_SERVICE_TABLE_H

#include <cstddef>

namespace host::detail {

enum class Service : std::size_t {
  GetRBVersion,
  RegisterPluginVersion,
  InRuntime,
  RegisterClass,
  GetEventInstance,
  LockString,
  UnlockString,
  GetStringEncoding,
  StringGetCString,
  GetStringCFString,
  BuildString,
  BuildStringWithEncoding,
  ConvertString,
  SetStringEncoding,
  LoadGlobalMethod,
  LenB,
  LockObject,
  UnlockObject,
  NewInstance,
  LoadObjectMethod,
  GetPropValueString,
  GetPropValueInteger,
  SetPropValueString,
  SetPropValueInteger,
  RaiseException,
  CallFunctionWithExceptionHandler,
  MemoryBlockGetPtr,
  MemoryBlockGetSize,
  MemoryBlockConstructor,
  ArrayUBound,
  DirectReadStringArray,
  ObjectArrayGetProc,
  StringArrayInsertProc,
  CreateArray,
  ObjectArrayGetter,
  StringArrayInserter,
  Count
};

// Called first by every service: counts the call, throws what a test asked the service to throw,
// and answers false when the service is to answer its failure value instead of working.
bool enter(Service service);

// Whether a service reached through another one is to be handed out.
bool offered(Service service);

// The entry point to hand out for a service reached through another one, or null when removed.
void *entryIfOffered(Service service);

// Every service offered and well-behaved again, all counts 0.
void resetServiceTable();

}  // namespace host::detail

#endif
