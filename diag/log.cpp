#include "diag/log.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

// Foundation's header is Objective-C; NSLog's C ABI takes the format as a CFString (toll-free bridged).
extern "C" void NSLog(CFStringRef format, ...);

bool DebuggingEnabled;

void LogMessageX(const char *format, ...) {
  char line[4096] = {};
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  NSLog(CFSTR("%s\n"), line);
}

bool DebugSwitchIsOn() {
  const char *value = getenv("TQWDEBUG");
  return value && (strcasecmp(value, "1") == 0 || strcasecmp(value, "true") == 0 || strcasecmp(value, "yes") == 0);
}
