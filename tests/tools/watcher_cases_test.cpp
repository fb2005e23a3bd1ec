// fsevents-watch as users of inotifywait and fswatch expect it, end to end: each case a command
// line, the folders before it starts and the changes once it has, and what it must print and
// exit with. Real folders, the real inotify service, the plug-in loaded through its entry point.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base64_text.h"
#include "temp_dir.h"
#include "wait_for.h"
#include "watcher_process.h"

namespace watcher_cases {
namespace {

namespace fs = std::filesystem;
using testing_support::Launch;
using testing_support::TempDir;
using testing_support::WatcherProcess;

// --describe prints the description once Start returned: from then on changes are reported.
constexpr const char *kStarted = "watching: ";

// The folder's device as --device-id gives it, where that device is mounted (the highest folder
// above on the same device), and the folder relative to it.
struct Place {
  // `mount` and `relative` together name the same folder as `dir`. The `--device` rows need the
  // split form, because they give and expect paths relative to the device.
  std::string dir, device, mount, relative;
};

Place placeOf(const fs::path &dir) {
  struct stat status {};
  stat(dir.c_str(), &status);
  fs::path mount = dir;
  // Climbs while the parent is on the same device, and stops at the root folder or when the parent
  // cannot be examined. If `/tmp` is a file system of its own, `/tmp/x` climbs to `/tmp` and stops
  // there, since `/` has another device number; the relative part is then `x`.
  for (struct stat above {}; mount != mount.root_path() && stat(mount.parent_path().c_str(), &above) == 0 &&
                             above.st_dev == status.st_dev;)
    mount = mount.parent_path();
  // The device number is narrowed to a signed 32-bit value before it becomes text, so a large one
  // may come out negative.
  return {dir.string(), std::to_string(static_cast<std::int32_t>(status.st_dev)), mount.string(),
          dir.lexically_relative(mount).string()};
}

// The same word in two encodings: é is the single byte E9 in Latin-1 and the pair C3 A9 in UTF-8.
// A lone E9 at the end of a name is not valid UTF-8, which is what makes the first name a test of
// raw bytes.
const char *const kLatin1 = "caf\xE9";
const char *const kUtf8 = "caf\xC3\xA9";

// Fills the placeholders in arguments, expected records and expected messages alike. `{id}` is
// deliberately not among the fields: it passes through unchanged for `matchesRecord` to interpret.
// `{latin1Bytes}` is the base64 of the full path, not of the name alone.
std::string filled(std::string text, const Place &place) {
  const std::string latin1Bytes = watch::base64(place.dir + "/" + kLatin1);
  const std::pair<std::string_view, const std::string &> fields[] = {{"{dir}", place.dir},
                                                                     {"{dev}", place.device},
                                                                     {"{mount}", place.mount},
                                                                     {"{rel}", place.relative},
                                                                     {"{latin1Bytes}", latin1Bytes}};
  // Each search starts again from the beginning of the text, so every occurrence is replaced. A
  // value must therefore not contain its own placeholder, or the inner loop would not end.
  for (const auto &[name, value] : fields)
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
  return text;
}

// A record as expected: literal text, where "{id}" stands for any decimal number.
bool matchesRecord(std::string_view actual, std::string_view expected) {
  // Each turn checks the literal text up to the next `{id}` and then consumes a run of digits. For
  // `57 Created,IsDir /t/x` against `{id} Created,IsDir /t/x`, the first literal is empty and `57`
  // is taken as the number; the second turn finds no further placeholder and compares the rest.
  constexpr std::string_view kId = "{id}";
  for (;;) {
    const std::size_t id = expected.find(kId);
    // Without a further placeholder `id` is npos, and substr then yields all that remains of the
    // expected text.
    const std::string_view literal = expected.substr(0, id);
    // substr shortens its result when `actual` is too short, so a truncated record compares
    // unequal here, and `remove_prefix` below is reached only when enough characters exist.
    if (actual.substr(0, literal.size()) != literal) return false;
    actual.remove_prefix(literal.size());
    // After the last literal nothing may be left over, otherwise a record with extra text at its
    // end would pass.
    if (id == std::string_view::npos) return actual.empty();
    std::size_t digits = 0;
    while (digits < actual.size() && actual[digits] >= '0' && actual[digits] <= '9') ++digits;
    // A placeholder needs at least one digit; an absent id is a mismatch.
    if (digits == 0) return false;
    actual.remove_prefix(digits);
    expected.remove_prefix(id + kId.size());
  }
}

// Splits at the terminator and not between records: `a\nb\n` gives `a` and `b`, with no empty
// record after the last one. Empty output gives no records.
std::vector<std::string> recordsOf(const std::string &text, char end) {
  std::vector<std::string> records;
  std::size_t from = 0;
  for (std::size_t to; (to = text.find(end, from)) != std::string::npos; from = to + 1)
    records.push_back(text.substr(from, to - from));
  // Text after the last terminator is kept but marked, so that a record printed without its ending
  // makes the comparison fail visibly instead of passing as complete.
  if (from < text.size()) records.push_back(text.substr(from) + " (not ended)");
  return records;
}

using Setup = std::function<void(const TempDir &)>;

// Rows are filled by position, and the last two members have defaults so that only unusual rows
// name them. An empty `before` or `changes` is an empty function, which `runCase` tests for before
// calling.
struct Case {
  const char *shows;
  std::vector<std::string> arguments;  // {dir}, {dev}, {mount}, {rel} filled in
  Setup before;                        // the folders as they are when it starts
  Setup changes;                       // made once it has started; none: nothing is awaited
  int status;
  std::vector<std::string> records;    // exactly these, in this order ({id}: a number)
  // Empty means standard error is not checked, because an empty string is found in any text.
  std::string err;                     // a part of standard error
  // The rows with `-0` set this to NUL, the terminator that option puts after each record.
  char end = '\n';
  // Needed where a row depends on permission bits, since root is normally not held back by them.
  bool asAnotherUser = false;
};

// The names are copied into a vector which the returned function owns. The array behind an
// initializer_list ends with the call that made it, long before `runCase` calls the function.
// Folders are created in the order listed, and rows that expect several records rely on that
// order.
Setup folders(std::initializer_list<const char *> names) {
  std::vector<std::string> list(names.begin(), names.end());
  return [list](const TempDir &dir) {
    // Missing parents are created too, so `src/build` needs no entry for `src`.
    for (const std::string &name : list) fs::create_directories(dir / name);
  };
}

const std::vector<Case> &cases() {
  // The number 131328 in the JSON row is the same value as 0x00020100 in the row with every format
  // field: 0x20000 for IsDir plus 0x100 for Created, or 131072 + 256. Rows with `--count` end by
  // themselves once that many records are printed.
  static const std::vector<Case> table = {
      // Names that are not UTF-8.
      {"a Latin-1 name and its UTF-8 twin are two names in text",
       {"--file-events", "--count", "2", "{dir}"}, {}, folders({kLatin1, kUtf8}), 0,
       {"{id} Created,IsDir {dir}/caf\\xE9", "{id} Created,IsDir {dir}/caf\xC3\xA9"}, ""},
      {"a byte that is not UTF-8 is U+FFFD in JSON, and the exact bytes come beside",
       {"--json", "--file-events", "--count", "1", "{dir}"}, {}, folders({kLatin1}), 0,
       {"{\"id\":{id},\"flags\":131328,\"flagNames\":[\"Created\",\"IsDir\"],\"path\":\"{dir}/caf\xEF\xBF\xBD\","
        "\"pathBytes\":\"{latin1Bytes}\",\"index\":0,\"count\":1}"}, ""},
      {"-0 passes the bytes of each name unchanged",
       {"-0", "--file-events", "--count", "2", "{dir}"}, {}, folders({kLatin1, kUtf8}), 0,
       {"{dir}/caf\xE9", "{dir}/caf\xC3\xA9"}, "", '\0'},
      {"a name holding an escape character is not taken for a byte",
       {"--file-events", "--count", "2", "{dir}"}, {}, folders({"\xEE\xBE\x80", "\x80"}), 0,
       {"{id} Created,IsDir {dir}/\xEE\xBE\x80", "{id} Created,IsDir {dir}/\\x80"}, ""},
      {"a root whose name is not UTF-8 is watched",
       {"--file-events", "--count", "1", "{dir}/root\xFF"}, folders({"root\xFF"}), folders({"root\xFF/in"}), 0,
       {"{id} Created,IsDir {dir}/root\\xFF/in"}, ""},
      {"an exclusion whose name is not UTF-8 is left out",
       {"--file-events", "--count", "1", "--exclude", "{dir}/skip\xFE", "{dir}"}, folders({"skip\xFE"}),
       folders({"skip\xFE/hidden", "shown"}), 0, {"{id} Created,IsDir {dir}/shown"}, ""},
      // -0 and --format.
      {"-0 without --format is the path alone, for xargs -0",
       {"-0", "--file-events", "--count", "1", "{dir}"}, {}, folders({"a b"}), 0, {"{dir}/a b"}, "", '\0'},
      {"--format has every field and escape",
       {"--file-events", "--count", "1", "--format", "%i|%f|%x|%n|%c|%p|%%|\\t|\\\\", "{dir}"}, {}, folders({"sub"}),
       0, {"{id}|Created,IsDir|0x00020100|0|1|{dir}/sub|%|\t|\\"}, ""},
      {"-0 ends each formatted record with NUL",
       {"-0", "--file-events", "--count", "2", "--format", "%f %p", "{dir}"}, {}, folders({"a", "b"}), 0,
       {"Created,IsDir {dir}/a", "Created,IsDir {dir}/b"}, "", '\0'},
      {"an unknown --format field is refused", {"--format", "%e", "{dir}"}, {}, {}, 2, {},
       "fsevents-watch: --format: unknown field '%e'"},
      {"--format and --json are refused together", {"--format", "%p", "--json", "{dir}"}, {}, {}, 2, {},
       "--format and --json each give the records' form"},
      // --device.
      {"a device-relative folder is watched and reported relative to the device",
       {"--device", "{dev}", "--file-events", "--count", "1", "{rel}"}, {}, folders({"sub"}), 0,
       {"{id} Created,IsDir {rel}/sub"}, ""},
      {"a device-relative folder that does not exist is refused with that cause",
       {"--device", "{dev}", "no/such/folder"}, {}, {}, 1, {},
       "fsevents-watch: cannot watch 'no/such/folder' on device {dev} (mounted at {mount}): No such file or "
       "directory\n"},
      {"a device no file system has is refused with that cause", {"--device", "2147483647"}, {}, {}, 1, {},
       "fsevents-watch: no mounted file system has device 2147483647"},
      // Roots it cannot watch.
      {"a root it may not read is refused with that cause", {"{dir}/locked"},
       [](const TempDir &dir) {
         // Other users may pass through the temporary folder but not list it. Without this the
         // watcher could be stopped at the parent, and the refusal would not show that `locked`
         // itself is the cause.
         fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
         fs::create_directory(dir / "locked");
         fs::permissions(dir / "locked", fs::perms::none);
       },
       {}, 1, {}, "fsevents-watch: cannot watch '{dir}/locked': Permission denied\n", '\n', true},
      {"a root that is a file is watched for its own changes", {"--file-events", "--count", "1", "{dir}/file"},
       [](const TempDir &dir) { dir.write("file"); },
       [](const TempDir &dir) { std::ofstream(dir / "file", std::ios::app) << "more"; }, 0,
       {"{id} Modified,IsFile {dir}/file"}, ""},
      // Edge values.
      {"a latency the service cannot hold is refused", {"--latency", "40000000", "{dir}"}, {}, {}, 2, {},
       "fsevents-watch: --latency can be at most 31536000 seconds (a year), not '40000000'\n"},
      {"--timeout 0 is no timeout", {"--timeout", "0", "--file-events", "--count", "1", "{dir}"}, {}, folders({"x"}),
       0, {"{id} Created,IsDir {dir}/x"}, ""},
      // The rest.
      {"--describe says what is watched, as a user checks it",
       {"--exclude", "{dir}/skip", "--exclude-name", "*.o", "--exclude-regex", "~$", "--latency", "0.5", "--no-defer",
        "--since", "now", "--timeout", "0.01", "{dir}"},
       folders({"skip"}), {}, 2, {},
       "watching: {dir}\nbackend: inotify\nlatency: 0.5 s\nflags: NoDefer,FileEvents\nsince: now\n"
       "excluding folder: {dir}/skip\nexcluding names: *.o\nexcluding matches: ~$\nstore: "},
      {"--backend inotify is the back end the description names",
       {"--backend", "inotify", "--file-events", "--count", "1", "{dir}"}, {}, folders({"x"}), 0,
       {"{id} Created,IsDir {dir}/x"}, "backend: inotify\n"},
      {"a --backend of no such name is refused", {"--backend", "kqueue", "{dir}"}, {}, {}, 2, {},
       "fsevents-watch: --backend needs auto, inotify or fanotify, not 'kqueue'"},
      {"a root change is a folder record, with its '/'",
       {"--folder-events", "--watch-root", "--count", "1", "{dir}/root"},
       folders({"root"}), [](const TempDir &dir) { fs::rename(dir / "root", dir / "moved"); }, 0,
       {"0 RootChanged {dir}/root/"}, ""},
      // Item records by default, and the habits of inotifywait users.
      {"a bare command line prints each file that changed", {"--count", "1", "{dir}"}, {},
       [](const TempDir &dir) { dir.write("f.txt"); }, 0, {"{id} Created,Modified,IsFile {dir}/f.txt"}, ""},
      {"-r and -m are the defaults they ask for", {"-r", "-m", "--count", "1", "{dir}"}, {}, folders({"x"}), 0,
       {"{id} Created,IsDir {dir}/x"}, ""},
      {"a file as the root of folder records is named as it is, without a '/'",
       {"--folder-events", "--count", "1", "{dir}/f.txt"}, [](const TempDir &dir) { dir.write("f.txt"); },
       [](const TempDir &dir) { std::ofstream(dir / "f.txt", std::ios::app) << "more"; }, 0,
       {"{id} Modified,IsFile {dir}/f.txt"}, ""},
      // --timeout's status, as inotifywait -t and watchman-wait -t give it.
      {"--timeout with nothing seen exits 2", {"--timeout", "0.2", "{dir}"}, {}, {}, 2, {}, ""},
      {"--timeout after a record exits 0", {"--timeout", "0.5", "{dir}"}, {}, folders({"x"}), 0,
       {"{id} Created,IsDir {dir}/x"}, ""},
      // --exclude takes folders, and says so of anything else.
      {"an --exclude pattern is refused, pointing to --exclude-name", {"--exclude", "*.log", "{dir}"}, {}, {}, 2, {},
       "fsevents-watch: --exclude '*.log': a pattern, not a folder: --exclude-name '*.log'"},
      {"an --exclude file is refused", {"--exclude", "{dir}/f.txt", "{dir}"},
       [](const TempDir &dir) { dir.write("f.txt"); }, {}, 2, {}, "--exclude '{dir}/f.txt': not a folder"},
      {"an --exclude that does not exist is refused", {"--exclude", "{dir}/gone", "{dir}"}, {}, {}, 2, {},
       "--exclude '{dir}/gone': No such file or directory (--exclude takes a folder that exists)"},
      {"an --exclude with an unexpanded ~ is refused", {"--exclude", "~/x", "{dir}"}, {}, {}, 2, {},
       "--exclude '~/x': '~' is not expanded here"},
      // The tool's own filters.
      {"--exclude-name leaves out names that match, at any depth",
       {"--exclude-name", "*.log", "--count", "1", "{dir}"}, folders({"sub"}),
       [](const TempDir &dir) {
         // The excluded files are written first and the wanted one last. With `--count 1`, a
         // filter that let `a.log` through, or counted it without printing it, would end the watch
         // before `sub/c.txt` was reported.
         dir.write("a.log");
         dir.write("sub/b.log");
         dir.write("sub/c.txt");
       },
       0, {"{id} Created,Modified,IsFile {dir}/sub/c.txt"}, ""},
      {"--exclude-name on a folder's name leaves out everything inside it",
       {"--exclude-name", "node_modules", "--count", "1", "{dir}"}, {},
       [](const TempDir &dir) {
         // Neither the two folders nor the file inside may be reported, so the first record to
         // count is `kept.js`, which lies outside.
         fs::create_directories(dir / "node_modules/x");
         dir.write("node_modules/x/y.js");
         dir.write("kept.js");
       },
       0, {"{id} Created,Modified,IsFile {dir}/kept.js"}, ""},
      {"--exclude-name with a '/' matches from the root", {"--exclude-name", "build/*.o", "--count", "1", "{dir}"},
       folders({"build", "src/build"}),
       [](const TempDir &dir) {
         // The same pattern is tried at the root, where it must match, and one level down in
         // `src`, where it must not. Only the second file gives a record.
         dir.write("build/a.o");
         dir.write("src/build/b.o");
       },
       0, {"{id} Created,Modified,IsFile {dir}/src/build/b.o"}, ""},
      {"the root's own name is not matched", {"--exclude-name", "root", "--count", "1", "{dir}/root"}, folders({"root"}),
       [](const TempDir &dir) { dir.write("root/f"); }, 0, {"{id} Created,Modified,IsFile {dir}/root/f"}, ""},
      {"--exclude-regex leaves out paths that match, any number of them",
       {"--exclude-regex", "\\.tmp$", "--exclude-regex", "/~", "--count", "1", "{dir}"}, {},
       [](const TempDir &dir) {
         // Each of the first two names is caught by a different expression: `a.tmp` by its ending,
         // `~lock` by the `/~` in its full path. This shows that both expressions are in force.
         dir.write("a.tmp");
         dir.write("~lock");
         dir.write("kept");
       },
       0, {"{id} Created,Modified,IsFile {dir}/kept"}, ""},
      {"an --exclude-regex that is no regular expression is refused", {"--exclude-regex", "a(", "{dir}"}, {}, {}, 2,
       {}, "fsevents-watch: --exclude-regex: 'a(' is no regular expression"},
      // Values it cannot take.
      {"a --latency in hexadecimal is refused", {"--latency", "0x10", "{dir}"}, {}, {}, 2, {},
       "--latency needs a decimal number of seconds, not '0x10'"},
      {"a --timeout with a blank is refused", {"--timeout", " 2", "{dir}"}, {}, {}, 2, {},
       "--timeout needs a decimal number of seconds, not ' 2'"},
      {"an id the store cannot hold is refused", {"--since", "18446744073709551615", "{dir}"}, {}, {}, 2, {},
       "--since takes ids up to 9223372036854775807"},
      {"a path in a message is escaped as records are", {"{dir}/new\nline\x1B"}, {}, {}, 1, {},
       "fsevents-watch: cannot watch '{dir}/new\\nline\\x1B': No such file or directory\n"},
      {"a rename is the old path, then the new", {"--file-events", "--count", "2", "{dir}"},
       [](const TempDir &dir) { dir.write("old"); }, [](const TempDir &dir) { fs::rename(dir / "old", dir / "new"); },
       0, {"{id} Renamed,IsFile {dir}/old", "{id} Renamed,IsFile {dir}/new"}, ""},
  };
  // The table is built on the first call and lives until the program ends, so the returned
  // reference stays valid for the whole loop over it.
  return table;
}

// One case; a failed assertion ends this case only.
void runCase(const Case &c) {
  TempDir dir;
  const Place place = placeOf(dir.path());
  // Runs before the watcher is launched, so these folders already exist when it examines its
  // arguments and their creation is not meant to be among the records.
  if (c.before) c.before(dir);
  // Added to every row because its output on standard error carries the text in `kStarted`. It
  // also lets a row look for parts of the description, such as `backend: inotify`.
  std::vector<std::string> arguments = {"--describe"};
  for (const std::string &argument : c.arguments) arguments.push_back(filled(argument, place));
  Launch launch;
  launch.asAnotherUser = c.asAnotherUser;
  WatcherProcess watcher(arguments, launch);
  // The wait has to come before the changes: one made while the watcher was still starting could
  // go unreported, and a row with `--count` would then wait for a record that never comes. Rows
  // without changes skip it, as many of them are refused and never start.
  if (c.changes) {
    ASSERT_TRUE(watcher.waitForErr(kStarted)) << watcher.err();
    c.changes(dir);
  }
  EXPECT_EQ(watcher.waitForExit(), c.status) << watcher.err();
  // Output is split only after the process has ended, so a record still on its way is not mistaken
  // for a missing one.
  const std::vector<std::string> records = recordsOf(watcher.out(), c.end);
  // An assertion and not a mere expectation, since the loop below uses one index for both lists
  // and would run past the end of the shorter one.
  ASSERT_EQ(records.size(), c.records.size()) << watcher.out();
  for (std::size_t i = 0; i < records.size(); ++i)
    EXPECT_TRUE(matchesRecord(records[i], filled(c.records[i], place))) << records[i];
  EXPECT_NE(watcher.err().find(filled(c.err, place)), std::string::npos) << watcher.err();
}

TEST(WatcherCases, EachCommandLinePrintsAndExitsAsUsersExpect) {
  for (const Case &c : cases()) {
    // Adds the row's description to any failure reported inside `runCase`, whose own messages show
    // only the output. A row that fails does not keep the later ones from running.
    SCOPED_TRACE(c.shows);
    runCase(c);
  }
}

// A reader that stops reading (`fsevents-watch ... | sleep 30`) cannot hold the watcher: SIGTERM
// ends it at once, with status 0, though its output takes nothing.
TEST(WatcherCases, StopsOnSigtermWhileItsOutputIsBlocked) {
  TempDir dir;
  Launch neverRead;
  neverRead.output = Launch::Output::NeverRead;
  WatcherProcess watcher({"--file-events", "--latency", "0", "--describe", dir.path().string()}, neverRead);
  ASSERT_TRUE(watcher.waitForErr(kStarted)) << watcher.err();
  int n = 0;
  // Each write makes a file with a new name, so there are always fresh records to print until the
  // unread output can hold no more. Only then does the signal arrive while the watcher has
  // something it cannot write.
  ASSERT_TRUE(testing_support::waitFor([&] { return watcher.outputFull(); },
                                       [&] { dir.write("file-" + std::to_string(n++)); }));
  // One more batch, which the watcher cannot write.
  for (int i = 0; i < 100; ++i) dir.write("more-" + std::to_string(i));
  watcher.signal(SIGTERM);
  // A status of 0 means that the process ended by itself after the signal; had SIGTERM killed it,
  // there would be no exit status to compare.
  EXPECT_EQ(watcher.waitForExit(), 0) << watcher.err();
}

// As inotifywait: when the program reading the output has gone, SIGPIPE ends the watcher (141 in
// a shell).
TEST(WatcherCases, EndsBySigpipeWhenItsReaderHasGone) {
  TempDir dir;
  Launch readerGone;
  readerGone.output = Launch::Output::ReaderGone;
  WatcherProcess watcher({"--file-events", "--latency", "0", "--describe", dir.path().string()}, readerGone);
  ASSERT_TRUE(watcher.waitForErr(kStarted)) << watcher.err();
  // One change is enough: writing its record to a pipe that has no reader raises SIGPIPE.
  dir.write("file");
  // A process ended by a signal has no exit status, hence the empty value. The signal is checked
  // separately; a shell would show it as 128 + 13 = 141.
  EXPECT_EQ(watcher.waitForExit(), std::nullopt);
  EXPECT_EQ(watcher.endingSignal(), SIGPIPE);
}

}  // namespace
}  // namespace watcher_cases
