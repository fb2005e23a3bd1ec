/*
 * Carries out the program's requests on an object: reading properties, finding methods, installing
 * event handlers. An operation takes a lease first, which keeps the value alive until the lease
 * goes out of scope. leaseOrThrow turns a nil object or one of the wrong kind into
 * std::logic_error, while installedHandler answers null instead.
 */
#include "host/object.h"

#include <stdexcept>

#include "array_value.h"
#include "host/class_info.h"
#include "instance_value.h"
#include "ledger_state.h"

namespace host {
namespace detail {
namespace {

template <class T>
Lease<T> leaseOrThrow(const Object &object, const char *what) {
  // Checked ahead of the lease because Lease stays silently empty for null. A dead handle or a
  // wrong kind has also recorded a fault by the time the second throw is reached.
  if (object.isNil()) throw std::logic_error(std::string(what) + " on a nil object");
  Lease<T> lease(object.handle(), "host::Object");
  if (!lease) throw std::logic_error(std::string(what) + " on an object that cannot do it");
  return lease;
}

const PropertyInfo &typedProperty(const InstanceValue &instance, std::string_view name, const char *type) {
  const PropertyInfo &property = instance.owner().property(name);
  // Stricter than readStandardProperty, which takes integer and uint64 alike: a uint64 property
  // asked for as "integer" throws here.
  if (!isScalar(property.type, type)) {
    throw std::logic_error("property " + property.name + " of " + instance.className() + " is declared " +
                           property.type.text() + ", read as " + type);
  }
  return property;
}

std::int64_t readInstanceProperty(const Object &object, std::string_view name, const char *type) {
  auto instance = leaseOrThrow<InstanceValue>(object, "reading a typed property");
  std::int64_t value = 0;
  // Data that lies outside the instance ends in this throw too, after readStandardProperty has
  // recorded the details as a fault.
  if (!readStandardProperty(*instance, typedProperty(*instance, name, type), value))
    throw std::logic_error("property " + std::string(name) + " is not read through the standard accessor");
  return value;
}

}  // namespace

bool isValueType(const TypeName &type) {
  for (const char *name : {"integer", "uint64", "double", "boolean", "string"}) {
    if (isScalar(type, name)) return true;
  }
  return false;
}

const MethodInfo &instanceMethod(const Object &object, std::string_view declaration) {
  auto instance = leaseOrThrow<InstanceValue>(object, "calling a method");
  // The lease ends on return, but the reference stays good because the method record belongs to
  // the class, not to the instance.
  return instance->owner().method(declaration);
}

InstanceEvent instanceEvent(const Object &object, std::string_view eventName) {
  auto instance = leaseOrThrow<InstanceValue>(object, "handling an event");
  std::size_t slot = instance->owner().eventIndex(eventName);
  // The slot is the event's position in the class's list and also the index into the instance's
  // handler table.
  return InstanceEvent{slot, &instance->owner().events()[slot]};
}

void installHandler(const Object &object, std::size_t slot, std::shared_ptr<EventHandlerBase> handler,
                    void *trampoline) {
  auto instance = leaseOrThrow<InstanceValue>(object, "handling an event");
  instance->setHandler(slot, std::move(handler), trampoline);
}

std::shared_ptr<EventHandlerBase> installedHandler(ObjectHandle self, std::size_t slot) {
  Lease<InstanceValue> instance(self, "event handler");
  // The shared_ptr keeps the handler alive for the caller even if it is replaced or removed
  // meanwhile.
  return instance ? instance->handler(slot) : nullptr;
}

}  // namespace detail

Object Object::adopt(ObjectHandle handle) { return Object(Reference(handle)); }

Object Object::retain(ObjectHandle handle) { return Object(Reference::retained(handle)); }

std::string Object::className() const {
  return detail::leaseOrThrow<detail::ObjectValue>(*this, "asking the class")->className();
}

bool Object::isA(const TypeName &type) const {
  auto object = detail::leaseOrThrow<detail::ObjectValue>(*this, "checking the class");
  // Compares the object's own class name, ignoring case, and looks at no parent class. For an
  // array type the element class is compared instead.
  if (!type.isArray) return equalsIgnoringCase(object->className(), type.name);
  auto *array = dynamic_cast<const detail::ArrayValue *>(&*object);
  return array != nullptr && equalsIgnoringCase(array->elementClass(), type.name);
}

std::int64_t Object::integerProperty(std::string_view name) const {
  auto object = detail::leaseOrThrow<detail::ObjectValue>(*this, "reading a property");
  // Plug-in instances take the typed path, because their readInteger would also accept a boolean.
  // That path takes a second lease, so an object with 1 reference briefly has 3.
  if (dynamic_cast<const detail::InstanceValue *>(&*object) != nullptr)
    return detail::readInstanceProperty(*this, name, "integer");
  std::int64_t value = 0;
  if (!object->readInteger(name, value))
    throw std::logic_error(object->className() + " has no integer property " + std::string(name));
  return value;
}

bool Object::booleanProperty(std::string_view name) const {
  return detail::readInstanceProperty(*this, name, "boolean") != 0;
}

String Object::stringProperty(std::string_view name) const {
  auto object = detail::leaseOrThrow<detail::ObjectValue>(*this, "reading a property");
  StringHandle value = nullptr;
  // InstanceValue does not override readString and so inherits the answer false, which makes this
  // throw for plug-in instances.
  if (!object->readString(name, value))
    throw std::logic_error(object->className() + " has no string property " + std::string(name));
  return String::adopt(value);
}

void Object::removeEventHandler(std::string_view eventName) const {
  detail::InstanceEvent target = detail::instanceEvent(*this, eventName);
  // A null handler and trampoline are what an untouched slot holds, so removing a handler that was
  // not installed changes nothing.
  detail::installHandler(*this, target.slot, nullptr, nullptr);
}

}  // namespace host
