/*
 * Both entry points share one formatter; the debug one first asks the environment, on each call,
 * whether to speak.
 */
#include "log_line.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fsevents {

namespace {

void writeLine(const char *format, va_list args) {
  // A longer message is cut to 1023 bytes; the newline is added after the cut, so it is not lost.
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  std::string line = std::string("FSEvents: ") + text + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace

void logLine(const char *format, ...) {
  va_list args;
  va_start(args, format);
  writeLine(format, args);
  va_end(args);
}

void debugLine(const char *format, ...) {
  const char *debug = std::getenv("FSEVENTS_DEBUG");
  if (debug == nullptr || *debug == '\0' || std::string(debug) == "0") return;
  va_list args;
  va_start(args, format);
  writeLine(format, args);
  va_end(args);
}

}  // namespace fsevents
