// Services about the host itself and the classes plug-ins register.
#include <cstdio>

#include "instance_value.h"
#include "ledger_state.h"
#include "runtime_state.h"
#include "service_table.h"
#include "services.h"

namespace host::services {

using detail::Service;

// The version is copied out before the lock is released, so a test changing it under the same
// mutex cannot interfere.
double getRBVersion() {
  if (!detail::enter(Service::GetRBVersion)) return 0.0;
  std::lock_guard lock(detail::runtimeState().mutex);
  return detail::runtimeState().hostVersion;
}

void registerPluginVersion(std::int32_t controlVersion) {
  if (!detail::enter(Service::RegisterPluginVersion)) return;
  std::lock_guard lock(detail::runtimeState().mutex);
  detail::runtimeState().announcedControlVersion = controlVersion;
}

RBBoolean inRuntime() {
  if (!detail::enter(Service::InRuntime)) return 0;
  std::lock_guard lock(detail::runtimeState().mutex);
  return detail::runtimeState().inRuntime ? 1 : 0;
}

// Builds the host's own class description from the plug-in's record, then adds it to the known
// classes. A null definition is recorded as a fault and adds nothing.
void registerClass(records::ClassDefinition *definition) {
  if (!detail::enter(Service::RegisterClass)) return;
  if (definition == nullptr) {
    detail::recordFault("PluginRegisterClass: no class definition");
    return;
  }
  detail::addClass(ClassInfo::registerDefinition(*definition));
}

// Finds the event by its identifier, then answers with this instance's trampoline for that event's
// index.
void *getEventInstance(ObjectHandle instance, std::uint64_t identifier) {
  if (!detail::enter(Service::GetEventInstance)) return nullptr;
  detail::Lease<detail::InstanceValue> object(instance, "GetEventInstance");
  if (!object) return nullptr;
  std::optional<detail::EventSlot> event = detail::eventByIdentifier(identifier);
  // Owners are compared by address: an identifier that is valid for another class is refused here,
  // as its index would pick an unrelated trampoline.
  if (!event || event->owner != &object->owner()) {
    // The longest text is "0x", 16 digits and the closing zero, 19 bytes in all. The cast matches
    // %llX where std::uint64_t is another type of the same width.
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(identifier));
    detail::recordFault(std::string("GetEventInstance: ") + text + " is no event identifier of class " +
                        object->className());
    return nullptr;
  }
  return object->trampoline(event->index);
}

}  // namespace host::services
