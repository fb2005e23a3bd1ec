/*
 * Runs one watch on the calling thread. runWatch turns the options into a record style, starts the
 * stream with a printer that receives its events, and then sits in the run loop until it is
 * stopped or the time is up. After that the order matters: stop the stream, flush the printer, and
 * look for a failure before choosing the exit status.
 */
#include "watch_loop.h"

#include <CoreFoundation/CFRunLoop.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string_view>
#include <string>
#include <vector>

#include "class_constants.h"
#include "create_flags.h"
#include "event_printer.h"
#include "host/values.h"
#include "name_escapes.h"
#include "store_files.h"
#include "terminal_text.h"
#include "watch_failure.h"
#include "watch_stream.h"

namespace watch {

namespace {

using Form = RecordStyle::Form;

// --json and --format cannot both be set here, as checkCombination refuses the pair. -0 changes
// the form just when neither is given: "--json -0" stays Json and merely ends its records with
// NUL.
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
  // Unchanged bytes need both -0 and an output that is no terminal; on a terminal, control
  // characters in a name could act on it.
  style.rawPaths = options.nulTerminated && !out.isTerminal();
  return style;
}

std::string bytesOf(const host::String &string) { return bytesOfName(string.utf8().value_or(string.bytes())); }
std::string textOf(const host::String &string) { return terminalSafe(bytesOf(string)); }

// The back ends the service named in the stream's description ("backend = inotify").
std::string backendOf(const host::Object &stream) {
  std::istringstream lines(bytesOf(stream.call<host::String>("Description as string")));
  // The value is the rest of the line after the field, wherever the field stands in it: "  backend
  // = inotify" gives "inotify".
  constexpr std::string_view kField = "backend = ";
  for (std::string line; std::getline(lines, line);)
    if (const std::size_t at = line.find(kField); at != std::string::npos)
      return terminalSafe(line.substr(at + kField.size()));
  return "(unknown)";
}

std::string joined(const std::vector<std::string_view> &names) {
  std::string text;
  for (std::string_view name : names) text += (text.empty() ? "" : ",") + std::string(name);
  return text.empty() ? "None" : text;
}

// What the watch is, as a user checks it: one "field: value" line each, on standard error.
void describe(const host::Object &stream, const WatchOptions &options) {
  std::string text;
  auto line = [&text](const char *field, const std::string &value) {
    text += std::string(field) + ": " + value + "\n";
  };
  // Asked of the running stream, not taken from the options, so the user sees the paths the
  // service really has.
  for (const host::String &path : host::arrayStrings(stream.call<host::Object>("PathsBeingWatched as String()")))
    line("watching", textOf(path));
  if (options.device) line("device", std::to_string(*options.device));
  line("backend", backendOf(stream));
  std::ostringstream latency;
  latency << options.latency << " s";
  line("latency", latency.str());
  line("flags", joined(chosenCreateFlags(options)));
  line("since", options.since ? std::to_string(*options.since) : "now");
  for (const host::String &path : host::arrayStrings(stream.call<host::Object>("ExclusionPaths as String()")))
    line("excluding folder", textOf(path));
  for (const std::string &glob : options.excludedNames) line("excluding names", terminalSafe(glob));
  for (const std::string &regex : options.excludedMatches) line("excluding matches", terminalSafe(regex));
  line("store", storeSummary());
  std::fputs(text.c_str(), stderr);
}

// Until something stops the main loop (the last wanted event, a stop signal) or the time is up;
// whether the time ran out.
bool runMainLoop(std::optional<double> timeout) {
  if (!timeout) {
    CFRunLoopRun();
    return false;
  }
  using Clock = std::chrono::steady_clock;
  // Fixed once, so going round the loop again never lengthens the wait. The longest timeout the
  // options allow, 31536000 s, is about 3.2e16 ns and fits a 64-bit clock.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeout));
  for (;;) {
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (left <= 0) return true;
    const CFRunLoopRunResult result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, left, false);
    // Any other result goes back to the check of the deadline, which alone decides that the time
    // ran out.
    if (result == kCFRunLoopRunStopped || result == kCFRunLoopRunFinished) return false;
  }
}

}  // namespace

int runWatch(const host::ClassInfo &watcherClass, const WatchOptions &options, RecordOutput &out) {
  // Declared before the stream because locals are destroyed in reverse order: the stream, which
  // was given this printer, goes first, also when an exception leaves the function.
  EventPrinter printer(out, flagNamesOf(watcherClass), styleFor(options, out), options.count);
  const host::Object stream = startStream(watcherClass, options, printer);
  if (options.describe) describe(stream, options);
  const bool timedOut = runMainLoop(options.timeout);
  stream.call("Stop");
  printer.flush();
  // Checked after the flush, so that a write failing in the flush itself is reported too.
  if (printer.failure()) throw WatchFailure(*printer.failure());
  // As inotifywait -t and watchman-wait -t: the time ran out and nothing was seen.
  return timedOut && printer.printed() == 0 ? kNothingSeen : 0;
}

}  // namespace watch
