// What the runtime knows besides its service table: what it says about itself, the faults a test
// switched on, and the classes plug-ins registered.
#ifndef HOST_SRC_RUNTIME_STATE_H
#define HOST_SRC_RUNTIME_STATE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/class_info.h"
#include "host/runtime.h"

namespace host::detail {

struct EventSlot {
  const ClassInfo *owner;
  std::size_t index;
};

struct RuntimeState {
  mutable std::mutex mutex;
  double hostVersion = kDefaultHostVersion;
  bool inRuntime = false;
  std::optional<std::int32_t> announcedControlVersion;
  std::set<std::string, std::less<>> failingPropertyReads;
  std::int64_t memoryBlockShortfall = 0;
  bool exceptionHandlerReturnsObject = false;
  std::vector<std::unique_ptr<ClassInfo>> classes;
  std::unordered_map<std::uint64_t, EventSlot> eventsByIdentifier;
  // Event identifiers start well away from 0 and small numbers, so a wrong word read shows.
  std::uint64_t nextEventIdentifier = 0xE7E00001;
};

RuntimeState &runtimeState();

// Takes a class a plug-in just registered and indexes its events by identifier.
void addClass(std::unique_ptr<ClassInfo> registered);
std::uint64_t newEventIdentifier();
std::optional<EventSlot> eventByIdentifier(std::uint64_t identifier);
bool propertyReadFails(std::string_view name);

}  // namespace host::detail

#endif
