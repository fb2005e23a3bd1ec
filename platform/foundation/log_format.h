// The message of a log line: a printf format, plus %@ for a CF object's description.
#ifndef FSEVENTS_STANDIN_LOG_FORMAT_H
#define FSEVENTS_STANDIN_LOG_FORMAT_H

#include <cstdarg>
#include <string>

namespace foundation {

// Each conversion takes its argument from `args`, in order, as printf would.
std::string formatMessage(const std::string &format, va_list *args);

// A CF object's description as UTF-8; "(null)" for NULL, as printf writes a null %s.
std::string describe(const void *object);

}  // namespace foundation

#endif
