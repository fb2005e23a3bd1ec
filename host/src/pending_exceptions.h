// Exceptions raised on a thread wait here, with the host's reference, until the program sees them.
#ifndef HOST_SRC_PENDING_EXCEPTIONS_H
#define HOST_SRC_PENDING_EXCEPTIONS_H

#include "host/handles.h"

namespace host::detail {

// Takes over one reference to the exception object.
void addPendingException(ObjectHandle exception);

}  // namespace host::detail

#endif
