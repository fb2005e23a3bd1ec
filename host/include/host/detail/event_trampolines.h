// The plug-in asks for an event handler and gets a plain function pointer; it calls it with the
// instance and the event's arguments. Each trampoline is made for one handler signature and one
// event slot of the class, and finds the program's std::function through the instance.
// Included through host/object.h.
#ifndef HOST_DETAIL_EVENT_TRAMPOLINES_H
#define HOST_DETAIL_EVENT_TRAMPOLINES_H

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "host/detail/marshal.h"

namespace host::detail {

inline constexpr std::size_t kMaxEventsPerClass = 16;

struct EventHandlerBase {
  virtual ~EventHandlerBase() = default;
};

template <class... D>
struct TypedEventHandler final : EventHandlerBase {
  std::function<void(D...)> function;
};

// The handler installed for `slot` of the instance, or null.
std::shared_ptr<EventHandlerBase> installedHandler(ObjectHandle self, std::size_t slot);

template <std::size_t Slot, class... D>
void eventTrampoline(ObjectHandle self, typename Marshal<D>::Abi... arguments) noexcept {
  std::shared_ptr<EventHandlerBase> handler = installedHandler(self, Slot);
  if (!handler) return;
  // The trampoline for (Slot, D...) is handed out only for a handler made with D...
  static_cast<TypedEventHandler<D...> &>(*handler).function(Marshal<D>::fromArgument(arguments)...);
}

template <class... D, std::size_t... Slots>
std::array<void *, sizeof...(Slots)> makeTrampolines(std::index_sequence<Slots...>) {
  return {reinterpret_cast<void *>(&eventTrampoline<Slots, D...>)...};
}

template <class... D>
void *trampolineFor(std::size_t slot) {
  static const std::array<void *, kMaxEventsPerClass> table =
      makeTrampolines<D...>(std::make_index_sequence<kMaxEventsPerClass>{});
  return table.at(slot);
}

}  // namespace host::detail

#endif
