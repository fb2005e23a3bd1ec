/*
 * Formats a message and hands it to standard error as one line in one write, cutting the text at
 * 1023 bytes.
 */
#include "log_line.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace fsevents {

void logLine(const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string line = std::string("FSEvents: ") + text + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace fsevents
