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

TEST(WatchOptions, DefaultsWatchTheCurrentFolderFromNow) {
  const WatchOptions o = parseWatchOptions({});
  // The parser does not fill in the current folder itself: no PATH is an empty list, and whoever
  // uses the options has to read it that way.
  EXPECT_TRUE(o.paths.empty());
  EXPECT_FALSE(o.since);
  EXPECT_DOUBLE_EQ(o.latency, 0.1);
  EXPECT_FALSE(o.count);
  EXPECT_FALSE(o.timeout);
  EXPECT_EQ(o.query, watch::Query::None);
}

TEST(WatchOptions, ValuesSeparateOrAfterEquals) {
  // The argument after an option that needs a value is that value even if it begins with a dash,
  // so "-1" goes to --device. A bare "--" ends the options: "--not-an-option" after it is a path,
  // and so is "-".
  const WatchOptions o = parseWatchOptions({"--since", "123", "--latency=0", "--count", "5", "--timeout=2.5",
                                            "--exclude", "a", "--exclude=b", "--device", "-1", "--json", "-0",
                                            "--file-events", "--no-defer", "--watch-root", "--plugin", "lib.so",
                                            "p1", "--", "--not-an-option", "-"});
  EXPECT_EQ(o.since, 123u);
  EXPECT_DOUBLE_EQ(o.latency, 0);
  EXPECT_EQ(o.count, 5u);
  // Exact comparison is fine here, as 2.5 has an exact binary form; it also fails if the timeout
  // was left empty.
  EXPECT_EQ(o.timeout, 2.5);
  // A repeated --exclude adds to the list, in the order given and in either spelling.
  EXPECT_EQ(o.exclusions, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(o.device, -1);
  EXPECT_TRUE(o.json && o.nulTerminated && o.fileEvents && o.noDefer && o.watchRoot);
  EXPECT_EQ(o.plugin, "lib.so");
  EXPECT_FALSE(o.backend);
  EXPECT_EQ(parseWatchOptions({"--backend", "fanotify"}).backend, "fanotify");
  EXPECT_EQ(o.paths, (std::vector<std::string>{"p1", "--not-an-option", "-"}));
  // The word "now" is accepted but leaves the field empty, the same result as no --since at all.
  EXPECT_FALSE(parseWatchOptions({"--since", "now"}).since);
}

TEST(WatchOptions, EdgeValues) {
  // Zero becomes an empty timeout, so code that uses the options needs no special case for it.
  EXPECT_FALSE(parseWatchOptions({"--timeout", "0"}).timeout) << "0 is no timeout";
  // 31536000 is 365 days of 86400 seconds. The limit itself is accepted, while 31536000.5 is among
  // the refused command lines below.
  EXPECT_EQ(parseWatchOptions({"--timeout", "31536000"}).timeout, 31536000.0);
  EXPECT_DOUBLE_EQ(parseWatchOptions({"--latency", "31536000"}).latency, 31536000.0);
  // A format is parsed into a list of fields, each paired with a text; a lone %p is one Path field
  // whose text is empty.
  EXPECT_EQ(parseWatchOptions({"--format", "%p"}).format,
            (watch::RecordFormat{{watch::FormatField::Path, ""}}));
}

TEST(WatchOptions, QuestionsInsteadOfWatching) {
  EXPECT_EQ(parseWatchOptions({"--current-id"}).query, watch::Query::CurrentEventId);
  EXPECT_EQ(parseWatchOptions({"--device-id", "."}).query, watch::Query::DeviceId);
  // A question may go with --device and no PATH, whereas --device-id refuses --device, as the
  // table of refusals below shows.
  EXPECT_EQ(parseWatchOptions({"--uuid", "--device", "5"}).query, watch::Query::Uuid);
  const WatchOptions last = parseWatchOptions({"--last-id-before", "2024-05-31 18:00:07"});
  EXPECT_EQ(last.query, watch::Query::LastEventIdBefore);
  EXPECT_EQ(last.queryTime, (watch::LocalDateTime{2024, 5, 31, 18, 0, 7}));
}

TEST(WatchOptions, RefusedCommandLinesSayWhy) {
  // Whole messages are compared, not parts of them, so a change of wording in the parser has to be
  // made here as well.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--count"}, "--count needs a value"},
      {{"--count", "0"}, "--count needs at least 1"},
      {{"--count", "x"}, "--count needs a whole number, not 'x'"},
      {{"--since", "-5"}, "--since needs a whole number, not '-5'"},
      {{"--latency", "-1"}, "--latency needs a number of seconds, not '-1'"},
      {{"--timeout", "inf"}, "--timeout needs a number of seconds, not 'inf'"},
      {{"--json=yes"}, "--json takes no value"},
      {{"--current-id", "--uuid"}, "--uuid: only one question at a time"},
      {{"--current-id", "some/path"}, "--current-id takes no PATH"},
      {{"--device-id", "--device", "3"}, "--device-id asks for the device of each PATH; leave out --device"},
      {{"--last-id-before", "yesterday"},
       "--last-id-before needs a local time like '2024-05-31 18:00:00', not 'yesterday'"},
      {{"--latency", "1e10"}, "--latency can be at most 31536000 seconds (a year), not '1e10'"},
      {{"--timeout", "31536000.5"}, "--timeout can be at most 31536000 seconds (a year), not '31536000.5'"},
      {{"--format", "%p %e"}, "--format: unknown field '%e' (the fields are %p %f %x %i %n %c and %%)"},
      {{"--format", "%p", "--json"}, "--format and --json each give the records' form; choose one"},
      {{"--backend", "fsevents"}, "--backend needs auto, inotify or fanotify, not 'fsevents'"},
  };
  for (const auto &c : cases) {
    try {
      parseWatchOptions(c.arguments);
      // Reached only when the parser returned normally. Without it, a bad command line that is
      // accepted would pass unnoticed, since the check in the handler would not run.
      ADD_FAILURE() << c.arguments.front() << " was accepted";
    } catch (const watch::UsageError &e) {
      // The expected side is a std::string, so this compares the characters and not two pointers.
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(LocalTime, FormsAPersonTypes) {
  using watch::LocalDateTime;
  using watch::parseLocalDateTime;
  // Parts left out are zero: a date alone means midnight at its start, and a time without seconds
  // means second 0. 2024 is a leap year, so 29 February is a real day.
  EXPECT_EQ(parseLocalDateTime("2024-02-29"), (LocalDateTime{2024, 2, 29, 0, 0, 0}));
  EXPECT_EQ(parseLocalDateTime("2024-02-29 13:45"), (LocalDateTime{2024, 2, 29, 13, 45, 0}));
  EXPECT_EQ(parseLocalDateTime("2024-02-29T13:45:59"), (LocalDateTime{2024, 2, 29, 13, 45, 59}));
  // Each text breaks one rule: a missing part, a month, day, hour or minute out of range, a colon
  // with no seconds after it, trailing text, or a year of two digits.
  for (const char *bad : {"", "2024", "2024-13-01", "2024-00-10", "2024-01-32", "2024-01-01 24:00",
                          "2024-01-01 10:60", "2024-01-01 10:00:", "2024-01-01x", "24-01-01"})
    EXPECT_FALSE(parseLocalDateTime(bad)) << bad;
}

TEST(CreateFlags, EachOptionAddsItsConstant) {
  // Stands in for the lookup of constants by name. Each flag is a different power of two, so a sum
  // shows exactly which were added, and a name not listed throws, which fails the test.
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
  EXPECT_EQ(watch::createFlags(parseWatchOptions({}), constant), 0);
  // 16 for file events plus 2 for no-defer.
  EXPECT_EQ(watch::createFlags(parseWatchOptions({"--file-events", "--no-defer"}), constant), 18);
  EXPECT_EQ(watch::createFlags(parseWatchOptions({"--watch-root", "--ignore-self", "--mark-self",
                                                  "--extended-data"}),
                               constant),
            4 + 8 + 32 + 64);
}

}  // namespace
