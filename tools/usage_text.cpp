/*
 * Builds the help text by joining two fixed pieces around the one part that is passed in, the path
 * of the default plug-in library. Both pieces are raw string literals that live as long as the
 * program, so usageText needs no set-up, keeps no state and gives its caller a new string on each
 * call. The options themselves are read by the table in watch_options.cpp, and nothing ties the
 * two together: an option added there, renamed or given another default has to be changed here by
 * hand.
 */
#include "usage_text.h"

namespace watch {

namespace {

// The text up to the plug-in's path. In a raw literal a backslash stands for itself, so the \t and
// \n listed under --format reach the user as typed; quotes are fine too, but a closing parenthesis
// directly followed by one would end the literal. Some figures repeat the code: latency 0.1 is the
// default in WatchOptions, "at most a year" is kMostSeconds, and status 2 after a timeout is
// kNothingSeen. The last line is 25 blanks without a newline, which puts the path in the column
// where the descriptions start.
constexpr const char *kBeforePlugin = R"(Usage: fsevents-watch [OPTION...] [PATH...]
       fsevents-watch QUESTION [--device N | PATH...]

Watches folders, with everything inside them, and prints one line per change
until you press Ctrl-C:

    ID FLAGS PATH

ID is the event's number (later events have larger ones; --since takes one),
FLAGS the names of its flags ("Created,IsFile"), PATH the file or folder that
changed. With no PATH the current folder is watched, with everything inside it
(-r is the default). A rename inside the watched folders gives two Renamed
lines with consecutive IDs: the old path, then the new one.

The watcher loads the FSEvents plug-in library and uses its class FSEventsTQW
exactly as a program of the host would.

What to watch:
  --folder-events        one line per folder in which something changed, with
                         a trailing '/' and the flags of the changes inside it
                         merged: look in there (the stream's folder level)
  --file-events          one line per changed file or folder (the default)
  -r, -m                 accepted for inotifywait's habits: recursive and
                         watching on are the defaults
  --exclude FOLDER       leave out this folder and all inside it; done by the
                         service (repeatable, at most 8; a folder that exists)
  --exclude-name GLOB    leave out records of names matching GLOB, and all
                         inside a folder that matches ('*.log', 'node_modules';
                         with a '/', from the watched folder: 'build/*.o')
  --exclude-regex REGEX  leave out records whose path matches the extended
                         regular expression REGEX
                         (these two are done by this program, any number)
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
  --no-store             record nothing of this run in the event store (sets
                         FSEVENTS_STORE=off): a later --since cannot replay it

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
                           %t time, local     %T time, UTC (ISO 8601)
                           %% a percent sign  \t \n \\ tab, newline, backslash
  -0                     end each record with a NUL byte instead of a newline;
                         without --format or --json the record is the path
                         alone, unchanged, for xargs -0 and paths with
                         newlines (to a terminal, paths are still made safe)
  --describe             print what is watched (paths, back end, latency,
                         flags, exclusions, filters, store) on standard error
                         once the stream started

Stopping:
  --count N              stop after N events
  --timeout SECONDS      stop after this many seconds (0: never, as without it;
                         at most a year); exit status 2 if nothing was printed
  Ctrl-C, SIGTERM or SIGHUP (a closed terminal) stops the stream, keeps its
  history and exits with status 0, at once even when nobody reads the output.

Questions to the service (the answer is printed, nothing is watched):
  --current-id           the most recent event ID
  --device-id            the device number of each PATH
  --uuid                 the UUID of the event store of device N (--device N),
                         or of each PATH's device
  --last-id-before TIME  the last event ID before TIME, in ISO 8601:
                         "YYYY-MM-DD[ HH:MM[:SS]]" local time, or with "Z" or
                         "+HH:MM" after it; on device N or each PATH's device
  --store-info           where the event store is, its files and their size
  --store-empty          remove the event store's files (not while a watcher
                         uses them); history starts again

Other:
  --plugin LIBRARY       the plug-in library to load; else $FSEVENTS_PLUGIN;
                         else the one built with this program:
                         )";

// The text after the plug-in's path. It opens with a newline because the path brings none; without
// it the line for -h would run on behind the library's name. The escapes shown here are those of
// terminalSafe and must stay in a raw literal: in an ordinary one \n would break the line and \xHH
// would not compile. The exit statuses repeat what runWatch returns, 0 or kNothingSeen, and the 1
// that follows a WatchFailure, so a change to either belongs here as well.
constexpr const char *kAfterPlugin = R"(
  -h, --help             show this text

Paths are printed safely: a control character or a byte that is not UTF-8
shows as \n, \t, \r or \xHH, a backslash as \\; JSON strings escape them
and replace bytes that are not UTF-8 with U+FFFD; -0 to a pipe or a file
passes the bytes unchanged.

A PATH may be a folder, a file, a device or a FIFO (watched for its own
changes, never opened for reading).

Exit status: 0 when stopped by a signal, --count or --timeout after a record,
or when a question was answered; 1 when something failed (a PATH that does
not exist or cannot be read, a device that no mounted file system has, a
plug-in library that cannot be loaded, an exception raised by FSEventsTQW, a
stream that does not start, output that cannot be written); 2 for a command
line that cannot be run, and when --timeout ran out with nothing printed; 141
(killed by SIGPIPE) when the program reading the output has gone.

Examples:
  fsevents-watch                            watch the current folder
  fsevents-watch src docs                   every file changed below src, docs
  fsevents-watch --count 1 --timeout 10 .   wait up to 10 s for one change
  fsevents-watch --exclude-name '*.log' .   every change but those of logs
  fsevents-watch --json . | jq -r .path
  fsevents-watch -0 . | xargs -0 -n 1 ls -ld
  fsevents-watch --format '%T %f\t%p' .

See fsevents-watch(1) for the rest.
)";

}  // namespace

// The first + joins a char pointer to a std::string and so gives a std::string, to which the tail
// is added; two char pointers side by side would not compile. The path goes in as it is, neither
// escaped nor wrapped. With "/opt/lib/p.so" the reader sees 25 blanks, that path, a line break and
// then the line for -h; an empty path leaves just the blanks. The result holds percent signs, so
// it has to be printed as data, not as a printf format.
std::string usageText(const std::string &defaultPlugin) { return kBeforePlugin + defaultPlugin + kAfterPlugin; }

}  // namespace watch
