// The diagnostic log: one printf-style function writing one system-log entry per call, and the
// debug switch that decides whether debug lines are written at all.
#ifndef FSEVENTS_DIAG_LOG_H
#define FSEVENTS_DIAG_LOG_H

// Set once at start-up from TQWDEBUG; read without locks afterwards.
extern bool DebuggingEnabled;

// Passed as the first "%s" of every debug line; LogMessageX does not add it.
#define kDebugPrefix "TQW Debug: "

// Formats into a 4096-byte buffer (longer lines are cut) and hands it to NSLog.
void LogMessageX(const char *format, ...) __attribute__((format(printf, 1, 2)));

// True when TQWDEBUG is "1", "true" or "yes", in any letter case.
bool DebugSwitchIsOn();

#endif
