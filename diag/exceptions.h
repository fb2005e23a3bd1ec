// Host exceptions: how every failure a program is meant to see reaches it. The host raises the
// exception once the plug-in function that the host called has returned; these return normally.
#ifndef FSEVENTS_DIAG_EXCEPTIONS_H
#define FSEVENTS_DIAG_EXCEPTIONS_H

#include "plugin/host_services.h"

// Raises an exception of class `className` ("RuntimeException" when the host cannot make one of
// that class) with `message` (UTF-8, nil allowed) and "ErrorNumber" 0.
void RaiseException(const char *className, const char *message);

// Raises "OutOfBoundsException" for index `value` of an array of `count` elements.
void RaiseOutOfBoundsException(RBInteger value, RBInteger count);

#endif
