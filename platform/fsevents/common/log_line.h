// One line on standard error, written at once so lines from several threads never mix.
#ifndef FSEVENTS_STANDIN_LOG_LINE_H
#define FSEVENTS_STANDIN_LOG_LINE_H

namespace fsevents {

void logLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same, only when FSEVENTS_DEBUG is set (to anything but "" or "0"): what the service chose
// and why, for someone finding out why it behaves as it does.
void debugLine(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fsevents

#endif
