/*
 * Holds the settings a test can switch and the classes plug-ins registered, in one process-wide
 * state behind one mutex. Classes are added but not removed, so the ClassInfo pointers handed out
 * stay valid. The service table and the ledger have locks of their own, and calls into them are
 * made without holding this mutex.
 */
#include <stdexcept>

#include "host/runtime.h"
#include "ledger_state.h"
#include "runtime_state.h"
#include "service_table.h"

namespace host {
namespace detail {

RuntimeState &runtimeState() {
  static RuntimeState &s = *new RuntimeState;
  return s;
}

void addClass(std::unique_ptr<ClassInfo> registered) {
  RuntimeState &s = runtimeState();
  std::string duplicate;
  {
    std::lock_guard lock(s.mutex);
    for (const auto &known : s.classes) {
      // Names match without regard to case: with "Counter" registered, "COUNTER" is refused. The
      // first class stays, and the refused one is destroyed on return with its events unindexed.
      if (equalsIgnoringCase(known->name(), registered->name())) duplicate = known->name();
    }
    if (duplicate.empty()) {
      // The events are indexed before the move below empties `registered`. The ClassInfo itself
      // stays at its address, so the stored pointers remain right.
      for (std::size_t i = 0; i < registered->events().size(); ++i)
        s.eventsByIdentifier[registered->events()[i].identifier] = EventSlot{registered.get(), i};
      s.classes.push_back(std::move(registered));
    }
  }
  if (!duplicate.empty()) recordFault("PluginRegisterClass: class " + duplicate + " is already registered");
}

std::uint64_t newEventIdentifier() {
  RuntimeState &s = runtimeState();
  std::lock_guard lock(s.mutex);
  // Identifiers count up and are not reused: 0xE7E00001, then 0xE7E00002.
  return s.nextEventIdentifier++;
}

std::optional<EventSlot> eventByIdentifier(std::uint64_t identifier) {
  RuntimeState &s = runtimeState();
  std::lock_guard lock(s.mutex);
  auto found = s.eventsByIdentifier.find(identifier);
  if (found == s.eventsByIdentifier.end()) return std::nullopt;
  return found->second;
}

bool propertyReadFails(std::string_view name) {
  RuntimeState &s = runtimeState();
  std::lock_guard lock(s.mutex);
  // The match is exact, case included, unlike that of class names.
  return s.failingPropertyReads.count(name) > 0;
}

}  // namespace detail

void Runtime::setHostVersion(std::optional<double> version) {
  if (version) {
    std::lock_guard lock(detail::runtimeState().mutex);
    // Stored before the service is restored, so a plug-in that finds the service again does not
    // read the earlier number.
    detail::runtimeState().hostVersion = *version;
  }
  if (version)
    restoreService("REALGetRBVersion");
  else
    removeService("REALGetRBVersion");
}

std::optional<double> Runtime::hostVersion() const {
  // Without a version the stored number stays but is hidden. Removing the service by name has the
  // same effect.
  if (!detail::offered(detail::Service::GetRBVersion)) return std::nullopt;
  std::lock_guard lock(detail::runtimeState().mutex);
  return detail::runtimeState().hostVersion;
}

void Runtime::setInRuntime(bool inRuntime) {
  std::lock_guard lock(detail::runtimeState().mutex);
  detail::runtimeState().inRuntime = inRuntime;
}

std::optional<std::int32_t> Runtime::announcedControlVersion() const {
  std::lock_guard lock(detail::runtimeState().mutex);
  return detail::runtimeState().announcedControlVersion;
}

void Runtime::failPropertyRead(std::string propertyName) {
  std::lock_guard lock(detail::runtimeState().mutex);
  detail::runtimeState().failingPropertyReads.insert(std::move(propertyName));
}

void Runtime::setMemoryBlockShortfall(std::int64_t bytes) {
  std::lock_guard lock(detail::runtimeState().mutex);
  detail::runtimeState().memoryBlockShortfall = bytes;
}

void Runtime::setExceptionHandlerReturnsObject(bool returnsObject) {
  std::lock_guard lock(detail::runtimeState().mutex);
  detail::runtimeState().exceptionHandlerReturnsObject = returnsObject;
}

void Runtime::reset() {
  // Called before locking, as it takes the table's own mutex.
  detail::resetServiceTable();
  detail::RuntimeState &s = detail::runtimeState();
  std::lock_guard lock(s.mutex);
  // Classes, their event index and the identifier counter are left alone: plug-ins stay loaded,
  // and a restarted counter would give out identifiers already in use.
  s.hostVersion = kDefaultHostVersion;
  s.inRuntime = false;
  s.failingPropertyReads.clear();
  s.memoryBlockShortfall = 0;
  s.exceptionHandlerReturnsObject = false;
}

const ClassInfo *Runtime::findClass(std::string_view name) const {
  detail::RuntimeState &s = detail::runtimeState();
  std::lock_guard lock(s.mutex);
  for (const auto &known : s.classes) {
    if (equalsIgnoringCase(known->name(), name)) return known.get();
  }
  return nullptr;
}

const ClassInfo &Runtime::requireClass(std::string_view name) const {
  const ClassInfo *found = findClass(name);
  if (found == nullptr) throw std::logic_error("no class named " + std::string(name) + " is registered");
  return *found;
}

std::vector<const ClassInfo *> Runtime::classes() const {
  detail::RuntimeState &s = detail::runtimeState();
  std::lock_guard lock(s.mutex);
  std::vector<const ClassInfo *> all;
  // Copies the pointers in registration order. loadPlugin compares two such lists to find what a
  // plug-in added.
  for (const auto &known : s.classes) all.push_back(known.get());
  return all;
}

Runtime &runtime() {
  static Runtime &r = *new Runtime;
  return r;
}

}  // namespace host
