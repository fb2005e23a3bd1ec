/*
 * Expands the CFString format with its variadic arguments into one finished message before
 * anything is written, so only complete text reaches the line writer; a NULL format aborts.
 */
#include <Foundation/Foundation.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "log_format.h"
#include "log_line.h"

extern "C" void NSLog(CFStringRef format, ...) {
  if (format == nullptr) {
    std::fputs("NSLog: NULL format\n", stderr);
    std::abort();
  }
  // A string's description is its own text.
  const std::string formatText = foundation::describe(format);
  va_list args;
  va_start(args, format);
  const std::string message = foundation::formatMessage(formatText, &args);
  va_end(args);
  foundation::writeLogLine(message);
}
