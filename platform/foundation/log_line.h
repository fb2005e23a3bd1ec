// A log line as NSLog writes it: "YYYY-MM-DD HH:MM:SS.mmm name[pid:tid] message", local time.
#ifndef FSEVENTS_STANDIN_LOG_LINE_H
#define FSEVENTS_STANDIN_LOG_LINE_H

#include <string>

namespace foundation {

// Writes the message's line to standard error, ending with the newline the message brings or one
// added. Lines are serialised and each goes out in one write(2), so lines from several threads
// never interleave and their times rise in the order they appear.
void writeLogLine(const std::string &message);

}  // namespace foundation

#endif
