/*
 * Carries plug-in objects from constructor to destructor. newPluginInstance issues the object with
 * its data area, event handlers sit in one slot per declared event under mutex_, and finalize
 * empties the slots before the plug-in's destructor runs. Integer and boolean properties with the
 * standard accessor are read straight from the instance data.
 */
#include "instance_value.h"

#include <cstring>

#include "ledger_state.h"

namespace host::detail {

InstanceValue::InstanceValue(const ClassInfo &owner) : owner_(owner), handlers_(owner.events().size()) {}

bool readStandardProperty(const InstanceValue &instance, const PropertyInfo &property, std::int64_t &out) {
  if (!property.readsThroughStandardAccessor()) return false;
  bool isBoolean = isScalar(property.type, "boolean");
  std::uint64_t width = isBoolean ? 1 : sizeof out;
  // Comparing `param` with the size first keeps the subtraction from going below zero. With 12
  // bytes of data, an integer at 8 has only 4 left of the 8 it needs and is refused with a fault.
  if (property.param > instance.owner().dataSize() || instance.owner().dataSize() - property.param < width) {
    recordFault("property " + property.name + " of " + instance.className() + " lies outside its instance data");
    return false;
  }
  const std::byte *field = instance.data() + property.param;
  if (isBoolean) {
    out = std::to_integer<unsigned char>(*field) != 0 ? 1 : 0;
  } else if (isScalar(property.type, "integer") || isScalar(property.type, "uint64")) {
    // Copied bytewise because the offset need not be aligned. A uint64 above the int64 maximum
    // comes out negative.
    std::memcpy(&out, field, sizeof out);
  } else {
    return false;
  }
  return true;
}

bool InstanceValue::readInteger(std::string_view name, std::int64_t &out) const {
  for (const PropertyInfo &property : owner_.properties()) {
    if (equalsIgnoringCase(property.name, name)) return readStandardProperty(*this, property, out);
  }
  return false;
}

void InstanceValue::finalize() {
  {
    std::lock_guard lock(mutex_);
    // The slots are emptied but their number stays, so an event raised by the destructor finds no
    // handler. The lock ends with this block, before plug-in code runs.
    handlers_.assign(handlers_.size(), Installed{});
  }
  if (void *destructor = owner_.destructorFunction())
    reinterpret_cast<void (*)(ObjectHandle)>(destructor)(static_cast<ObjectHandle>(handle()));
}

void InstanceValue::setHandler(std::size_t slot, std::shared_ptr<EventHandlerBase> handler, void *trampoline) {
  std::lock_guard lock(mutex_);
  // A slot out of range throws std::out_of_range here, whereas handler() and trampoline() answer
  // null.
  handlers_.at(slot) = Installed{std::move(handler), trampoline};
}

// Returns a shared owner, so a handler in use outlives its replacement in the slot.
std::shared_ptr<EventHandlerBase> InstanceValue::handler(std::size_t slot) const {
  std::lock_guard lock(mutex_);
  return slot < handlers_.size() ? handlers_[slot].handler : nullptr;
}

void *InstanceValue::trampoline(std::size_t slot) const {
  std::lock_guard lock(mutex_);
  return slot < handlers_.size() ? handlers_[slot].trampoline : nullptr;
}

ObjectHandle newPluginInstance(const ClassInfo &owner) {
  // Issued before the constructor runs, because the constructor is passed the handle.
  auto handle = static_cast<ObjectHandle>(
      issue(std::make_unique<InstanceValue>(owner), static_cast<std::size_t>(owner.dataSize())));
  if (void *constructor = owner.constructorFunction()) reinterpret_cast<void (*)(ObjectHandle)>(constructor)(handle);
  return handle;
}

}  // namespace host::detail
