// Exceptions raised during a call reach the caller after the plug-in function returned.
// Included through host/object.h.
#ifndef HOST_DETAIL_RAISE_TRACKING_H
#define HOST_DETAIL_RAISE_TRACKING_H

#include <cstddef>
#include <type_traits>

#include "host/detail/marshal.h"

namespace host::detail {

// How many exceptions are pending on this thread now.
std::size_t pendingMark();
// Throws host::HostException with every exception raised on this thread since `mark`.
void throwRaisedSince(std::size_t mark);

template <class R, class F>
R invokeReportingRaises(F &&call) {
  std::size_t mark = pendingMark();
  if constexpr (std::is_void_v<R>) {
    call();
    throwRaisedSince(mark);
  } else {
    R result = Marshal<R>::fromResult(call());
    throwRaisedSince(mark);
    return result;
  }
}

}  // namespace host::detail

#endif
