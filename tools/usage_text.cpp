/*
 * Builds the help text from two fixed pieces with the default plug-in path between them, since
 * that path is a run-time value and the rest is not. The pieces are plain text with no link to the
 * parser or the checks, so an option, limit or default changed in the code has to be changed here
 * by hand as well.
 */
#include "usage_text.h"

namespace watch {

namespace {

// A raw literal, so quotes and backslashes stand as the user sees them: \t in the --format table
// is a backslash and a t, not a tab. The text must not contain a closing parenthesis directly
// followed by a double quote, which would end the literal. It ends in spaces without a newline, so
// the plug-in path lands in the column of the descriptions above it. Values repeated from the code
// include the 0.1 s latency (WatchOptions::latency), the year (kMostSeconds), the three --backend
// names and the limit of 8 exclusions.
constexpr const char *kBeforePlugin = R"(Usage: fsevents-watch [OPTION...] [PATH...]
       fsevents-watch QUESTION [--device N | PATH...]

Watches folders, with everything inside them, and prints one line per change
until you press Ctrl-C:

    ID FLAGS PATH

ID is the event's number (later events have larger ones), FLAGS the names of
its flags ("Created,IsFile"), PATH where it happened. With no PATH the current
folder is watched. Without --file-events each line names a folder in which
something changed (FLAGS "None": look in there); with it, each line names the
file or folder that changed. A rename inside the watched folders gives two
Renamed lines with consecutive IDs: the old path, then the new one.

The watcher loads the FSEvents plug-in library and uses its class FSEventsTQW
exactly as a program of the host would.

What to watch:
  --file-events          one event per changed file or folder, with flags such
                         as Created, Removed, Renamed, Modified, IsFile, IsDir
  --exclude PATH         leave out this folder and all inside it (repeatable,
                         at most 8)
  --device N             the PATHs are relative to the root of device N; no
                         PATH means the device's root (see --device-id)
  --since ID|now         start after event ID, replaying the changes the service
                         remembers, then HistoryDone; "now" (the default) shows
                         only new changes
  --watch-root           also report a watched folder itself being moved,
                         removed or created (RootChanged)

When to report:
  --latency SECONDS      gather changes this long before reporting them
                         (default 0.1; 0 reports them at once; at most a year)
  --no-defer             after a quiet time report the first change at once,
                         then wait out the latency

  --ignore-self          leave out the changes this program makes itself, and
  --mark-self            mark them OwnEvent: only over fanotify, which tells
                         which process made a change (inotify does not)
  --backend NAME         how the service watches: fanotify (one mark per file
                         system, no watch per folder; needs CAP_SYS_ADMIN),
                         inotify (a watch per folder), or auto (the default:
                         fanotify for each PATH where it can, else inotify);
                         sets FSEVENTS_BACKEND

Accepted, but with no effect here:
  --extended-data        paths then come as records that FSEventsTQW does not
                         pass on: PATH is left out of every line

Output:
  --json                 one JSON object per line instead:
                         {"id":N,"flags":N,"flagNames":["Created","IsFile"],
                          "path":"...","index":N,"count":N}
                         (index and count: the event's place in its batch)
  --format FORMAT        each record as FORMAT says, then a newline:
                           %p path            %f flag names ("Created,IsFile")
                           %x flags in hex    %i ID
                           %n index in batch  %c events in the batch
                           %% a percent sign  \t \n \\ tab, newline, backslash
  -0                     end each record with a NUL byte instead of a newline;
                         without --format or --json the record is the path
                         alone, unchanged, for xargs -0 and paths with
                         newlines (to a terminal, paths are still made safe)
  --describe             print the stream's description and its exclusions on
                         standard error once it started

Stopping:
  --count N              stop after N events
  --timeout SECONDS      stop after this many seconds (0: never, as without it;
                         at most a year)
  Ctrl-C or SIGTERM stops the stream, drops it and exits with status 0, at
  once even when nobody reads the output.

Questions to the service (the answer is printed, nothing is watched):
  --current-id           the most recent event ID
  --device-id            the device number of each PATH
  --uuid                 the UUID of the event store of device N (--device N),
                         or of each PATH's device
  --last-id-before TIME  the last event ID before TIME, given as local time
                         "YYYY-MM-DD[ HH:MM[:SS]]", on device N or on each
                         PATH's device

Other:
  --plugin LIBRARY       the plug-in library to load; else $FSEVENTS_PLUGIN;
                         else the one built with this program:
                         )";

// Starts with a newline, which ends the line holding the plug-in path; without it "-h, --help"
// would follow the path on the same line. The paragraph on safe printing describes what
// terminalSafe does, so the two change together. Of the exit statuses, 0 is what runWatch returns
// whether --count or --timeout ended the watch, and 1 covers WatchFailure. In the last example \t
// stays two characters, just as it has to be typed in the shell.
constexpr const char *kAfterPlugin = R"(
  -h, --help             show this text

Paths are printed safely: a control character or a byte that is not UTF-8
shows as \n, \t, \r or \xHH, a backslash as \\; JSON strings escape them
and replace bytes that are not UTF-8 with U+FFFD; -0 to a pipe or a file
passes the bytes unchanged.

Exit status: 0 when stopped by Ctrl-C, SIGTERM, --count or --timeout, or when
a question was answered; 1 when something failed (a PATH that does not exist,
is no folder or cannot be read, a device that no mounted file system has, a
plug-in library that cannot be loaded, an exception raised by FSEventsTQW, a
stream that does not start, output that cannot be written); 2 for a command
line that cannot be run; 141 (killed by SIGPIPE) when the program reading the
output has gone, as for other programs in a pipeline.

Examples:
  fsevents-watch                            watch the current folder
  fsevents-watch --file-events src docs     every file changed below src, docs
  fsevents-watch --count 1 --timeout 10 .   wait up to 10 s for one change
  fsevents-watch --json --file-events . | jq -r .path
  fsevents-watch -0 --file-events . | xargs -0 -n 1 ls -ld
  fsevents-watch --file-events --format '%f\t%p' .
)";

}  // namespace

// The std::string in the middle makes this work: the first + yields a std::string, to which the
// second literal can be appended, while two const char pointers cannot be added. An empty
// defaultPlugin leaves only the indentation on its line. The result holds percent signs, such as
// %p and %f, so it has to be printed as data and not as a printf format.
std::string usageText(const std::string &defaultPlugin) { return kBeforePlugin + defaultPlugin + kAfterPlugin; }

}  // namespace watch
