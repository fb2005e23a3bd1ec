/*
 * Runs one watch on the current thread's run loop. The stream's event handler feeds the printer
 * while the loop runs and stops the loop once the printer has ended; a timeout ends it from here.
 * Only then is the stream stopped, the output flushed and a failure of the printer turned into an
 * exception.
 */
#include "watch_loop.h"

#include <CoreFoundation/CFRunLoop.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "class_constants.h"
#include "event_printer.h"
#include "host/values.h"
#include "name_escapes.h"
#include "terminal_text.h"
#include "watch_failure.h"
#include "watch_stream.h"

namespace watch {

namespace {

using Form = RecordStyle::Form;

// --json wins over --format, and both over -0, which then only changes the terminator.
Form formFor(const WatchOptions &options) {
  if (options.json) return Form::Json;
  if (options.format) return Form::Formatted;
  return options.nulTerminated ? Form::PathAlone : Form::Line;
}

RecordStyle styleFor(const WatchOptions &options, const RecordOutput &out) {
  RecordStyle style;
  style.form = formFor(options);
  if (options.format) style.format = *options.format;
  style.terminator = options.nulTerminated ? '\0' : '\n';
  style.rawPaths = options.nulTerminated && !out.isTerminal();
  return style;
}

std::string textOf(const host::String &string) { return bytesOfName(string.utf8().value_or(string.bytes())); }

// The stream's description, then the exclusions, which the service's description leaves out,
// laid out as its paths to watch are.
void describe(const host::Object &stream) {
  std::string text = textOf(stream.call<host::String>("Description as string"));
  const std::vector<host::String> exclusions =
      host::arrayStrings(stream.call<host::Object>("ExclusionPaths as String()"));
  text += "   numExclusionPaths = " + std::to_string(exclusions.size()) + "\n";
  for (std::size_t i = 0; i < exclusions.size(); ++i)
    text += "        exclusionPaths[" + std::to_string(i) + "] = '" + textOf(exclusions[i]) + "'\n";
  // Split first, because terminalSafe would turn the newlines between the lines into a visible \n.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) std::fprintf(stderr, "%s\n", terminalSafe(line).c_str());
}

// Until something stops the main loop (the last wanted event, a stop signal) or the time is up.
void runMainLoop(std::optional<double> timeout) {
  if (!timeout) {
    CFRunLoopRun();
    return;
  }
  using Clock = std::chrono::steady_clock;
  // A fixed deadline, so that going round the loop again does not lengthen the watch. The cast
  // cannot overflow, as --timeout is at most a year.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeout));
  for (;;) {
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (left <= 0) return;
    const CFRunLoopRunResult result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, left, false);
    // Finished means the mode has no sources or timers left; going on would spin until the
    // deadline. After a time-out the loop measures again, in case it woke early.
    if (result == kCFRunLoopRunStopped || result == kCFRunLoopRunFinished) return;
  }
}

}  // namespace

int runWatch(const host::ClassInfo &watcherClass, const WatchOptions &options, RecordOutput &out) {
  // Declared before the stream because the handler keeps a reference to it: locals go in reverse
  // order, so the printer outlives the stream handle.
  EventPrinter printer(out, flagNamesOf(watcherClass), styleFor(options, out), options.count);
  const host::Object stream = startStream(watcherClass, options, printer);
  if (options.describe) describe(stream);
  runMainLoop(options.timeout);
  stream.call("Stop");
  printer.flush();
  // Asked only after the flush, so that a failure recorded there counts too.
  if (printer.failure()) throw WatchFailure(*printer.failure());
  return 0;
}

}  // namespace watch
