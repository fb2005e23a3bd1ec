// The command line: what each option sets, what is refused with a message that says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "create_flags.h"
#include "local_time_text.h"
#include "watch_options.h"

namespace {

using watch::parseWatchOptions;
using watch::WatchOptions;

// An option left out stays an empty optional instead of taking a special number, so a caller can
// tell "not given" from any value. An empty `paths` is likewise left for the caller to interpret.
TEST(WatchOptions, DefaultsWatchTheCurrentFolderFromNow) {
  const WatchOptions o = parseWatchOptions({});
  EXPECT_TRUE(o.paths.empty());
  EXPECT_FALSE(o.since);
  EXPECT_DOUBLE_EQ(o.latency, 0.1);
  EXPECT_FALSE(o.count);
  EXPECT_FALSE(o.timeout);
  EXPECT_EQ(o.query, watch::Query::None);
}

TEST(WatchOptions, ValuesSeparateOrAfterEquals) {
  // One line mixes both spellings of a value with the awkward neighbours: `-1` follows `--device`
  // and must be taken as its value although it begins with a dash, whereas `-0` is an option of
  // its own. After `--` everything is a path, even `--not-an-option`.
  const WatchOptions o = parseWatchOptions({"--since", "123", "--latency=0", "--count", "5", "--timeout=2.5",
                                            "--exclude", "a", "--exclude=b", "--device", "-1", "--json", "-0",
                                            "--file-events", "--no-defer", "--watch-root", "--plugin", "lib.so",
                                            "p1", "--", "--not-an-option", "-"});
  EXPECT_EQ(o.since, 123u);
  EXPECT_DOUBLE_EQ(o.latency, 0);
  EXPECT_EQ(o.count, 5u);
  EXPECT_EQ(o.timeout, 2.5);
  // A repeated option adds to its list in command line order, whichever spelling each occurrence
  // uses.
  EXPECT_EQ(o.exclusions, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(o.device, -1);
  EXPECT_TRUE(o.json && o.nulTerminated && o.fileEvents && o.noDefer && o.watchRoot);
  EXPECT_EQ(o.plugin, "lib.so");
  EXPECT_FALSE(o.backend);
  EXPECT_EQ(parseWatchOptions({"--backend", "fanotify"}).backend, "fanotify");
  EXPECT_EQ(o.paths, (std::vector<std::string>{"p1", "--not-an-option", "-"}));
  // `now` is accepted as a word but leaves `since` empty, the same result as not giving the
  // option.
  EXPECT_FALSE(parseWatchOptions({"--since", "now"}).since);
}

TEST(WatchOptions, EdgeValues) {
  EXPECT_FALSE(parseWatchOptions({"--timeout", "0"}).timeout) << "0 is no timeout";
  // 31536000 is 365 * 86400, and the limit itself is allowed. The refused command lines further
  // down hold the other side of it, with 31536001 and 31536000.5.
  EXPECT_EQ(parseWatchOptions({"--timeout", "31536000"}).timeout, 31536000.0);
  EXPECT_DOUBLE_EQ(parseWatchOptions({"--latency", "31536000"}).latency, 31536000.0);
  EXPECT_DOUBLE_EQ(parseWatchOptions({"--latency", "0.25"}).latency, 0.25);
  // Digits may be missing on one side of the point, here before it and in the next check after it.
  // A point with no digits at all is refused.
  EXPECT_DOUBLE_EQ(parseWatchOptions({"--latency", ".5"}).latency, 0.5);
  EXPECT_DOUBLE_EQ(parseWatchOptions({"--latency", "2."}).latency, 2.0);
  // This is 2^63 - 1, the largest signed 64-bit number. The id is compared as unsigned, so it is
  // the parser's own limit, not the type, that refuses the number one higher.
  EXPECT_EQ(parseWatchOptions({"--since", "9223372036854775807"}).since, 9223372036854775807ull);
  EXPECT_EQ(parseWatchOptions({"--format", "%p"}).format,
            (watch::RecordFormat{{watch::FormatField::Path, ""}}));
}

TEST(WatchOptions, QuestionsInsteadOfWatching) {
  EXPECT_EQ(parseWatchOptions({"--current-id"}).query, watch::Query::CurrentEventId);
  EXPECT_EQ(parseWatchOptions({"--device-id", "."}).query, watch::Query::DeviceId);
  // `--uuid` may be combined with `--device`, unlike `--device-id`, which is refused together with
  // it.
  EXPECT_EQ(parseWatchOptions({"--uuid", "--device", "5"}).query, watch::Query::Uuid);
  const WatchOptions last = parseWatchOptions({"--last-id-before", "2024-05-31 18:00:07"});
  EXPECT_EQ(last.query, watch::Query::LastEventIdBefore);
  // The last member is the offset from UTC. It stays empty here because the text names none, which
  // marks the time as local; an offset of 0 would mean UTC.
  EXPECT_EQ(last.queryTime, (watch::LocalDateTime{2024, 5, 31, 18, 0, 7, std::nullopt}));
  EXPECT_EQ(parseWatchOptions({"--store-info"}).query, watch::Query::StoreInfo);
  EXPECT_EQ(parseWatchOptions({"--store-empty"}).query, watch::Query::StoreEmpty);
}

TEST(WatchOptions, TheHabitsOfOtherWatchers) {
  EXPECT_TRUE(parseWatchOptions({}).fileEvents) << "item events are the default";
  EXPECT_FALSE(parseWatchOptions({"--folder-events"}).fileEvents);
  // `--file-events` given after `--folder-events` turns item records back on.
  EXPECT_TRUE(parseWatchOptions({"--folder-events", "--file-events"}).fileEvents);
  // Neither `-r` nor `-m` takes a value, so `dir` must come out as a path and not be swallowed by
  // `-m`.
  const WatchOptions inotifywait = parseWatchOptions({"-r", "-m", "dir"});
  EXPECT_TRUE(inotifywait.fileEvents);
  EXPECT_EQ(inotifywait.paths, std::vector<std::string>{"dir"});
  const WatchOptions filtered = parseWatchOptions({"--exclude-name", "*.log", "--exclude-name", "tmp",
                                                   "--exclude-regex", "~$", "--no-store"});
  EXPECT_EQ(filtered.excludedNames, (std::vector<std::string>{"*.log", "tmp"}));
  EXPECT_EQ(filtered.excludedMatches, std::vector<std::string>{"~$"});
  EXPECT_TRUE(filtered.noStore);
}

TEST(WatchOptions, ABackendSettingOfNoSuchNameIsNamed) {
  // A null pointer is what getenv returns for an unset variable, and it must pass just as an empty
  // setting does. The cast gives the list one element type; a bare nullptr beside string literals
  // would not let the compiler deduce it.
  for (const char *fine : {static_cast<const char *>(nullptr), "", "auto", "inotify", "fanotify"})
    EXPECT_NO_THROW(watch::checkBackendSetting(fine));
  try {
    watch::checkBackendSetting("inotfy");
    ADD_FAILURE() << "accepted";
  } catch (const watch::UsageError &e) {
    EXPECT_STREQ(e.what(), "FSEVENTS_BACKEND='inotfy' names no back end: auto, inotify or fanotify");
  }
}

// Each message is compared as a whole, so changing any wording means changing its row. The text
// after `'[a' is no regular expression:` is the C library's own description of the error, in
// glibc's words.
TEST(WatchOptions, RefusedCommandLinesSayWhy) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--count"}, "--count needs a value"},
      {{"--count", "0"}, "--count needs at least 1"},
      {{"--count", "x"}, "--count needs a whole number, not 'x'"},
      {{"--since", "-5"}, "--since needs a whole number, not '-5'"},
      {{"--latency", "-1"}, "--latency needs a decimal number of seconds, not '-1'"},
      {{"--timeout", "inf"}, "--timeout needs a decimal number of seconds, not 'inf'"},
      {{"--latency", "0x10"}, "--latency needs a decimal number of seconds, not '0x10'"},
      {{"--latency", " 2"}, "--latency needs a decimal number of seconds, not ' 2'"},
      {{"--latency", "+2"}, "--latency needs a decimal number of seconds, not '+2'"},
      {{"--latency", "."}, "--latency needs a decimal number of seconds, not '.'"},
      {{"--latency", "1.2.3"}, "--latency needs a decimal number of seconds, not '1.2.3'"},
      {{"--latency", "1e10"}, "--latency needs a decimal number of seconds, not '1e10'"},
      {{"--since", "9223372036854775808"},
       "--since takes ids up to 9223372036854775807, the highest the event store holds, not '9223372036854775808'"},
      {{"--store-info", "a/path"}, "--store-info takes no PATH"},
      {{"--store-empty", "--current-id"}, "--current-id: only one question at a time"},
      {{"--exclude-name", ""}, "--exclude-name needs a pattern"},
      {{"--exclude-regex", "[a"}, "--exclude-regex: '[a' is no regular expression: Unmatched [, [^, [:, [., or [="},
      {{"--json=yes"}, "--json takes no value"},
      {{"--current-id", "--uuid"}, "--uuid: only one question at a time"},
      {{"--current-id", "some/path"}, "--current-id takes no PATH"},
      {{"--device-id", "--device", "3"}, "--device-id asks for the device of each PATH; leave out --device"},
      {{"--last-id-before", "yesterday"},
       "--last-id-before needs a time like '2024-05-31 18:00:00' (local) or '2024-05-31T18:00:00Z', not 'yesterday'"},
      {{"--latency", "31536001"}, "--latency can be at most 31536000 seconds (a year), not '31536001'"},
      {{"--timeout", "31536000.5"}, "--timeout can be at most 31536000 seconds (a year), not '31536000.5'"},
      {{"--format", "%p %e"}, "--format: unknown field '%e' (the fields are %p %f %x %i %n %c %t %T and %%)"},
      {{"--format", "%p", "--json"}, "--format and --json each give the records' form; choose one"},
      {{"--backend", "fsevents"}, "--backend needs auto, inotify or fanotify, not 'fsevents'"},
  };
  for (const auto &c : cases) {
    try {
      parseWatchOptions(c.arguments);
      // Reached only if nothing was thrown. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << c.arguments.front() << " was accepted";
    } catch (const watch::UsageError &e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(LocalTime, FormsAPersonTypes) {
  using watch::LocalDateTime;
  using watch::parseLocalDateTime;
  // Parts of the time that are left out count as zero, so a date alone means midnight. 29 February
  // is used because it exists in 2024, a leap year.
  EXPECT_EQ(parseLocalDateTime("2024-02-29"), (LocalDateTime{2024, 2, 29, 0, 0, 0, std::nullopt}));
  EXPECT_EQ(parseLocalDateTime("2024-02-29 13:45"), (LocalDateTime{2024, 2, 29, 13, 45, 0, std::nullopt}));
  EXPECT_EQ(parseLocalDateTime("2024-02-29T13:45:59"), (LocalDateTime{2024, 2, 29, 13, 45, 59, std::nullopt}));
  // ISO 8601 with the offset from UTC.
  EXPECT_EQ(parseLocalDateTime("2024-02-29T13:45:59Z"), (LocalDateTime{2024, 2, 29, 13, 45, 59, 0}));
  // Offsets are kept in seconds east of UTC: +01:30 is 90 * 60 = 5400. The next two checks drop
  // the colon, -0800 giving -8 * 3600 = -28800, and then the minutes, +05 giving 18000.
  EXPECT_EQ(parseLocalDateTime("2024-02-29T13:45+01:30"), (LocalDateTime{2024, 2, 29, 13, 45, 0, 5400}));
  EXPECT_EQ(parseLocalDateTime("2024-02-29T13:45:00-0800"), (LocalDateTime{2024, 2, 29, 13, 45, 0, -28800}));
  EXPECT_EQ(parseLocalDateTime("2024-02-29 13:45:00+05"), (LocalDateTime{2024, 2, 29, 13, 45, 0, 18000}));
  // These cover values just out of range (month 13 and 0, day 32, hour 24, minute 60), unfinished
  // or trailing text, and offsets in the wrong place: `Z` needs a time before it, and no blank may
  // precede the sign.
  for (const char *bad : {"", "2024", "2024-13-01", "2024-00-10", "2024-01-32", "2024-01-01 24:00",
                          "2024-01-01 10:60", "2024-01-01 10:00:", "2024-01-01x", "24-01-01", "2024-01-01Z",
                          "2024-01-01T10:00+24:00", "2024-01-01T10:00+1", "2024-01-01T10:00ZZ",
                          "2024-01-01T10:00+01:60", "2024-01-01T10:00 +01:00"})
    EXPECT_FALSE(parseLocalDateTime(bad)) << bad;
}

// A time with its offset is the same instant wherever the watcher runs.
TEST(LocalTime, ATimeWithItsOffsetIsTheClasssAbsoluteTime) {
  // The result of parsing is dereferenced unchecked, so each text passed here has to be a valid
  // one.
  const auto absolute = [](const char *text) { return watch::absoluteTimeOfUtc(*watch::parseLocalDateTime(text)); };
  EXPECT_EQ(absolute("2001-01-01T00:00:00Z"), 0);
  EXPECT_EQ(absolute("2001-01-01T01:30:00+01:30"), 0);
  EXPECT_EQ(absolute("2000-12-31T23:30:00-00:30"), 0);
  EXPECT_EQ(absolute("2001-01-02T00:00:01Z"), 86401);
  // 18:00 at +02:00 is 16:00 UTC. From 2001-01-01 to 2024-05-31 there are 8551 days, and 8551 *
  // 86400 + 16 * 3600 = 738864000.
  EXPECT_EQ(absolute("2024-05-31T18:00:00+02:00"), 738864000);
}

TEST(CreateFlags, EachOptionAddsItsConstant) {
  // Every flag has a bit of its own, so the combined number shows exactly which constants were
  // added. A name outside this list throws, which fails the test that asked for it.
  const auto constant = [](std::string_view name) -> std::int64_t {
    if (name == "kFSEventStreamCreateFlagNone") return 0;
    if (name == "kFSEventStreamCreateFlagNoDefer") return 2;
    if (name == "kFSEventStreamCreateFlagWatchRoot") return 4;
    if (name == "kFSEventStreamCreateFlagIgnoreSelf") return 8;
    if (name == "kFSEventStreamCreateFlagFileEvents") return 16;
    if (name == "kFSEventStreamCreateFlagMarkSelf") return 32;
    if (name == "kFSEventStreamCreateFlagUseExtendedData") return 64;
    throw std::logic_error(std::string(name));
  };
  EXPECT_EQ(watch::createFlags(parseWatchOptions({"--folder-events"}), constant), 0);
  EXPECT_EQ(watch::createFlags(parseWatchOptions({}), constant), 16);
  EXPECT_EQ(watch::createFlags(parseWatchOptions({"--file-events", "--no-defer"}), constant), 18);
  // `--folder-events` takes away the 16 that the default would add, leaving 8 + 32 + 64 and the 4
  // of `--watch-root`.
  EXPECT_EQ(watch::createFlags(parseWatchOptions({"--folder-events", "--watch-root", "--ignore-self", "--mark-self",
                                                  "--extended-data"}),
                               constant),
            4 + 8 + 32 + 64);
}

}  // namespace
