#include "watch_loop.h"

#include <CoreFoundation/CFRunLoop.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>

#include "class_constants.h"
#include "event_printer.h"
#include "terminal_text.h"
#include "watch_stream.h"

namespace watch {

namespace {

RecordStyle styleFor(const WatchOptions &options, std::FILE *out) {
  RecordStyle style;
  style.json = options.json;
  style.terminator = options.nulTerminated ? '\0' : '\n';
  style.rawPaths = options.nulTerminated && !isatty(fileno(out));
  return style;
}

void describe(const host::Object &stream) {
  const host::String description = stream.call<host::String>("Description as string");
  std::istringstream lines(description.utf8().value_or(description.bytes()));
  for (std::string line; std::getline(lines, line);) std::fprintf(stderr, "%s\n", terminalSafe(line).c_str());
}

// Until something stops the main loop (the last wanted event, a stop signal) or the time is up.
void runMainLoop(std::optional<double> timeout) {
  if (!timeout) {
    CFRunLoopRun();
    return;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeout));
  for (;;) {
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (left <= 0) return;
    const CFRunLoopRunResult result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, left, false);
    if (result == kCFRunLoopRunStopped || result == kCFRunLoopRunFinished) return;
  }
}

}  // namespace

int runWatch(const host::ClassInfo &watcherClass, const WatchOptions &options, std::FILE *out) {
  EventPrinter printer(out, flagNamesOf(watcherClass), styleFor(options, out), options.count);
  const host::Object stream = startStream(watcherClass, options, printer);
  if (options.describe) describe(stream);
  runMainLoop(options.timeout);
  stream.call("Stop");
  printer.flush();
  return 0;
}

}  // namespace watch
