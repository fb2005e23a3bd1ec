// The templates of host::Object: typed calls and event handlers. Included by host/object.h.
#ifndef HOST_DETAIL_OBJECT_CALLS_H
#define HOST_DETAIL_OBJECT_CALLS_H

#include <memory>
#include <type_traits>

#include "host/detail/event_trampolines.h"
#include "host/detail/marshal.h"
#include "host/detail/raise_tracking.h"
#include "host/members.h"

namespace host::detail {

// The instance method of the object's class with that signature; std::logic_error if none.
const MethodInfo &instanceMethod(const Object &object, std::string_view declaration);

struct InstanceEvent {
  std::size_t slot;
  const EventInfo *event;
};
// The event of the object's class with that name; std::logic_error if none.
InstanceEvent instanceEvent(const Object &object, std::string_view eventName);

void installHandler(const Object &object, std::size_t slot, std::shared_ptr<EventHandlerBase> handler,
                    void *trampoline);

}  // namespace host::detail

namespace host {

template <class R, class... A>
R Object::call(std::string_view declaration, const A &...arguments) const {
  const MethodInfo &method = detail::instanceMethod(*this, declaration);
  detail::checkSignature<R>(method.text, method.declaration, arguments...);
  using Function = typename detail::Marshal<R>::Abi (*)(ObjectHandle, typename detail::Marshal<A>::Abi...);
  auto function = reinterpret_cast<Function>(method.function);
  ObjectHandle self = handle();
  return detail::invokeReportingRaises<R>([&] { return function(self, detail::Marshal<A>::toAbi(arguments)...); });
}

template <class F>
void Object::setEventHandler(std::string_view eventName, F handler) const {
  installEventHandler(eventName, std::function(std::move(handler)));
}

template <class... A>
void Object::installEventHandler(std::string_view eventName, std::function<void(A...)> handler) const {
  detail::InstanceEvent target = detail::instanceEvent(*this, eventName);
  detail::checkSignature<void>(target.event->text, target.event->declaration, std::decay_t<A>{}...);
  auto typed = std::make_shared<detail::TypedEventHandler<std::decay_t<A>...>>();
  typed->function = std::move(handler);
  detail::installHandler(*this, target.slot, std::move(typed), detail::trampolineFor<std::decay_t<A>...>(target.slot));
}

}  // namespace host

#endif
