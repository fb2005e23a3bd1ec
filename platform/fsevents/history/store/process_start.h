// When a process started, from /proc/PID/stat: with the boot id it tells a process from a later
// one that got the same pid.
#ifndef FSEVENTS_STANDIN_STORE_PROCESS_START_H
#define FSEVENTS_STANDIN_STORE_PROCESS_START_H

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "testable.h"

namespace fsevents {

// Field 22 (starttime, clock ticks since boot) of a /proc/PID/stat line; 0 when the text is not one.
FSEVENTS_TESTABLE uint64_t startTicksFromStat(const std::string &text);
// The process's start; 0 when it does not run (or cannot be read).
uint64_t startTicksOf(pid_t pid);

}  // namespace fsevents

#endif
