// What the string builder does with an exception that escapes one of its steps.
#ifndef FSEVENTS_CONVERT_BUILD_EXCEPTION_GUARD_H
#define FSEVENTS_CONVERT_BUILD_EXCEPTION_GUARD_H

// Call only inside a catch handler: raises the host exception that the caught exception stands for.
void RaiseHostExceptionForCaught() noexcept;

#endif
