// Object services: references, new instances, methods by declaration, properties, raising
// exceptions, MemoryBlocks.
#include <stdexcept>

#include "host/runtime.h"
#include "host/values.h"
#include "host_objects.h"
#include "instance_value.h"
#include "ledger_state.h"
#include "pending_exceptions.h"
#include "runtime_state.h"
#include "service_table.h"
#include "services.h"

namespace host::services {
namespace {

using detail::Lease;
using detail::ObjectValue;
using detail::Service;

// Turns both a null declaration and one the parser rejects into an empty result, so
// loadObjectMethod() can answer null instead of letting std::invalid_argument reach the plug-in.
std::optional<Declaration> parsed(const char *declaration) {
  if (declaration == nullptr) return std::nullopt;
  try {
    return Declaration::parse(declaration);
  } catch (const std::invalid_argument &) {
    return std::nullopt;
  }
}

void *instanceMethod(const detail::InstanceValue &instance, const Declaration &wanted) {
  for (const MethodInfo &method : instance.owner().methods()) {
    // The first method with a matching signature wins, in the order the class lists them.
    if (method.declaration.sameSignature(wanted)) return method.function;
  }
  return nullptr;
}

// Returns a copy, so the runtime's mutex is free again before the caller allocates anything.
std::int64_t memoryBlockShortfall() {
  std::lock_guard lock(detail::runtimeState().mutex);
  return detail::runtimeState().memoryBlockShortfall;
}

bool exceptionHandlerReturnsObject() {
  std::lock_guard lock(detail::runtimeState().mutex);
  return detail::runtimeState().exceptionHandlerReturnsObject;
}

}  // namespace

void lockObject(ObjectHandle object) {
  // The call to enter() comes first so that a null object is still counted and can still meet a
  // switched-on throw.
  if (detail::enter(Service::LockObject) && object != nullptr) detail::retain(object, "REALLockObject");
}

void unlockObject(ObjectHandle object) {
  if (detail::enter(Service::UnlockObject) && object != nullptr) detail::release(object, "REALUnlockObject");
}

ObjectHandle newInstance(const char *className) {
  if (!detail::enter(Service::NewInstance) || className == nullptr) return nullptr;
  // The host:: is needed, as the plain name would find this function and recurse without end.
  // Calling release() on the result passes its reference to the plug-in.
  return host::newInstance(className).release();
}

void *loadObjectMethod(ObjectHandle object, const char *declaration) {
  if (!detail::enter(Service::LoadObjectMethod)) return nullptr;
  // Leased before the declaration is judged, so a dead handle is recorded as a fault even when the
  // declaration is unusable too.
  Lease<ObjectValue> value(object, "REALLoadObjectMethod");
  std::optional<Declaration> wanted = parsed(declaration);
  if (!value || !wanted) return nullptr;
  // An instance's answer is final: when its class has no such method the result is null, and the
  // MemoryBlock case below is not tried.
  if (auto *instance = dynamic_cast<const detail::InstanceValue *>(&*value)) return instanceMethod(*instance, *wanted);
  static const Declaration memoryBlockConstructor = Declaration::parse("Constructor(bytes as Integer)");
  if (dynamic_cast<const detail::MemoryBlockValue *>(&*value) != nullptr &&
      wanted->sameSignature(memoryBlockConstructor))
    return detail::entryIfOffered(Service::MemoryBlockConstructor);
  return nullptr;
}

RBBoolean getPropValueString(ObjectHandle object, const char *name, StringHandle *value) {
  // Done before enter(), so the plug-in does not find a stale handle here even when the service is
  // made to fail or throw.
  if (value != nullptr) *value = nullptr;
  if (!detail::enter(Service::GetPropValueString) || name == nullptr || value == nullptr) return 0;
  Lease<ObjectValue> target(object, "REALGetPropValueString");
  // A null object gives an empty lease without a fault, while a dead handle or one of the wrong
  // kind has been recorded by the lease.
  if (!target || detail::propertyReadFails(name)) return 0;
  return target->readString(name, *value) ? 1 : 0;
}

RBBoolean getPropValueInteger(ObjectHandle object, const char *name, std::int64_t *value) {
  if (!detail::enter(Service::GetPropValueInteger) || name == nullptr || value == nullptr) return 0;
  Lease<ObjectValue> target(object, "REALGetPropValueInteger");
  if (!target || detail::propertyReadFails(name)) return 0;
  return target->readInteger(name, *value) ? 1 : 0;
}

RBBoolean setPropValueString(ObjectHandle object, const char *name, StringHandle value) {
  if (!detail::enter(Service::SetPropValueString) || name == nullptr) return 0;
  Lease<ObjectValue> target(object, "REALSetPropValueString");
  // The && binds before the ?:, so an empty lease gives 0 and writeString() is not called.
  return target && target->writeString(name, value) ? 1 : 0;
}

RBBoolean setPropValueInteger(ObjectHandle object, const char *name, std::int64_t value) {
  if (!detail::enter(Service::SetPropValueInteger) || name == nullptr) return 0;
  Lease<ObjectValue> target(object, "REALSetPropValueInteger");
  return target && target->writeInteger(name, value) ? 1 : 0;
}

// The host keeps a reference of its own until the program has seen the exception.
void raiseException(ObjectHandle exception) {
  if (!detail::enter(Service::RaiseException)) return;
  Lease<detail::ExceptionValue> value(exception, "RuntimeRaiseException");
  // The lease's reference ends with this function, so a second one is taken to hand over. If the
  // caller holds 1, the count goes to 2 with the lease, 3 with retain() and back to 2 on return:
  // the caller's and the pending one.
  if (value && detail::retain(exception, "RuntimeRaiseException")) detail::addPendingException(exception);
}

// Exceptions of the language the function throws pass through to the caller, as they would
// through a C++ frame of the host.
ObjectHandle callFunctionWithExceptionHandler(void (*function)(void *), void *argument) {
  if (!detail::enter(Service::CallFunctionWithExceptionHandler) || function == nullptr) return nullptr;
  function(argument);
  // Read only after the function has returned normally; if it throws, this line is skipped. The
  // usual answer is null, and a returned exception object carries a reference the caller owns.
  return exceptionHandlerReturnsObject() ? host::newInstance("RuntimeException").release() : nullptr;
}

void *memoryBlockGetPtr(ObjectHandle block) {
  if (!detail::enter(Service::MemoryBlockGetPtr)) return nullptr;
  Lease<detail::MemoryBlockValue> value(block, "memoryBlockGetPtr");
  // The lease is dropped on return, so the caller needs its own reference to keep the block alive
  // while it uses the pointer.
  return value ? value->data() : nullptr;
}

std::int64_t memoryBlockGetSize(ObjectHandle block) {
  if (!detail::enter(Service::MemoryBlockGetSize)) return 0;
  Lease<detail::MemoryBlockValue> value(block, "memoryBlockGetSize");
  return value ? value->size() : 0;
}

void memoryBlockConstructor(ObjectHandle block, std::int64_t bytes) {
  if (!detail::enter(Service::MemoryBlockConstructor)) return;
  Lease<detail::MemoryBlockValue> value(block, "MemoryBlock Constructor(bytes as Integer)");
  // The shortfall is 0 by default. Set to 4, it turns a request for 16 bytes into allocate(12), so
  // the plug-in gets a smaller block than it asked for.
  if (value) value->allocate(bytes - memoryBlockShortfall());
}

}  // namespace host::services
