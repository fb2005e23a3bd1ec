// The records the watcher prints, with flag names read from the class's own constants.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "event_record.h"
#include "flag_names.h"
#include "record_format.h"

namespace {

// A part of the class's constants, as (name, value); the others do not name event flags.
const std::vector<std::pair<std::string, std::int64_t>> kConstants = {
    {"kFSEventStreamCreateFlagNone", 0},
    {"kFSEventStreamCreateFlagFileEvents", 16},
    {"kFSEventStreamEventFlagNone", 0},
    {"kFSEventStreamEventFlagMustScanSubDirs", 1},
    {"kFSEventStreamEventFlagKernelDropped", 4},
    {"kFSEventStreamEventFlagHistoryDone", 16},
    {"kFSEventStreamEventFlagItemCreated", 0x100},
    {"kFSEventStreamEventFlagItemRemoved", 0x200},
    {"kFSEventStreamEventFlagItemModified", 0x1000},
    {"kFSEventStreamEventFlagItemIsFile", 0x10000},
};

// The create flag FileEvents shares the value 16 with HistoryDone, so the case of 16 also checks
// that a create flag never supplies an event's name. Bits without a constant are written in hex,
// one by one, instead of being dropped or summed.
TEST(FlagNames, NamesTheBitsLowestFirst) {
  const watch::FlagNames names(kConstants);
  const struct {
    std::uint32_t flags;
    std::string joined;
  } cases[] = {
      {0, "None"},
      {0x100 | 0x10000, "Created,IsFile"},
      {0x1000 | 0x200 | 0x100, "Created,Removed,Modified"},
      {1 | 4, "MustScanSubDirs,KernelDropped"},
      {16, "HistoryDone"},
      {0x800000 | 0x80000000u, "0x800000,0x80000000"},
  };
  for (const auto &c : cases) EXPECT_EQ(names.joined(c.flags), c.joined) << std::hex << c.flags;
}

TEST(EventRecord, TextLineIsIdFlagsPath) {
  const watch::FlagNames names(kConstants);
  // The fields are index, count, path, flags and id. The escape byte must come out as the four
  // characters \x1B, so that a file's name cannot drive the terminal.
  const watch::EventRecord created{0, 1, std::string("/tmp/w/a\x1B[2Jb"), 0x10100, 42};
  EXPECT_EQ(watch::formatRecord(created, names, {}), "42 Created,IsFile /tmp/w/a\\x1B[2Jb\n");

  const watch::EventRecord nilPath{0, 1, std::nullopt, 0, 7};
  // Without a path the space before it goes too: the line ends right after the flags.
  EXPECT_EQ(watch::formatRecord(nilPath, names, {}), "7 None\n");
}

TEST(EventRecord, NulEndedRecordsMayCarryRawPaths) {
  const watch::FlagNames names(kConstants);
  const watch::EventRecord event{0, 1, std::string("/tmp/line\nbreak"), 0x100, 9};
  watch::RecordStyle raw;
  raw.rawPaths = true;
  raw.terminator = '\0';
  // The length is given because a plain literal would end at its first NUL: 25 characters of text,
  // the raw line break among them, and the terminator make 26.
  EXPECT_EQ(watch::formatRecord(event, names, raw), std::string("9 Created /tmp/line\nbreak\0", 26));
}

TEST(EventRecord, JsonObjectPerLine) {
  const watch::FlagNames names(kConstants);
  watch::RecordStyle json;
  json.form = watch::RecordStyle::Form::Json;
  // The id is the largest 64-bit value, which would show any detour through a signed or
  // floating-point number. The flags 0x10100 are 65536 + 256 = 65792.
  const watch::EventRecord event{1, 3, std::string("/tmp/\"q\"\n"), 0x10100, 18446744073709551615u};
  EXPECT_EQ(watch::formatRecord(event, names, json),
            "{\"id\":18446744073709551615,\"flags\":65792,\"flagNames\":[\"Created\",\"IsFile\"],"
            "\"path\":\"/tmp/\\\"q\\\"\\n\",\"index\":1,\"count\":3}\n");

  // Not UTF-8: the exact bytes come too, so that two such names never read alike.
  const watch::EventRecord latin1{0, 1, std::string("/caf\xE9"), 0x10100, 7};
  // The lone byte E9 reads as U+FFFD in the path, and pathBytes holds all five bytes of the name
  // in base64. The record above has no such key, its path being valid UTF-8.
  EXPECT_EQ(watch::formatRecord(latin1, names, json),
            "{\"id\":7,\"flags\":65792,\"flagNames\":[\"Created\",\"IsFile\"],\"path\":\"/caf\xEF\xBF\xBD\","
            "\"pathBytes\":\"L2NhZuk=\",\"index\":0,\"count\":1}\n");

  // Flags 5 are 1 | 4. Unlike the text line, the object keeps its path key, as null.
  const watch::EventRecord nilPath{0, 1, std::nullopt, 5, 2};
  EXPECT_EQ(watch::formatRecord(nilPath, names, json),
            "{\"id\":2,\"flags\":5,\"flagNames\":[\"MustScanSubDirs\",\"KernelDropped\"],\"path\":null,"
            "\"index\":0,\"count\":1}\n");
}

TEST(EventRecord, PathAloneForXargs) {
  const watch::FlagNames names(kConstants);
  watch::RecordStyle pathAlone;
  pathAlone.form = watch::RecordStyle::Form::PathAlone;
  pathAlone.terminator = '\0';
  const watch::EventRecord event{0, 1, std::string("/tmp/a\nb"), 0x100, 9};
  // A NUL terminator alone does not turn escaping off: the line break becomes two characters, ten
  // bytes in all. Only rawPaths brings it back to one, nine in all.
  EXPECT_EQ(watch::formatRecord(event, names, pathAlone), std::string("/tmp/a\\nb\0", 10));
  pathAlone.rawPaths = true;
  EXPECT_EQ(watch::formatRecord(event, names, pathAlone), std::string("/tmp/a\nb\0", 9));
}

TEST(EventRecord, FormattedByTheFieldsAsked) {
  const watch::FlagNames names(kConstants);
  watch::RecordStyle formatted;
  formatted.form = watch::RecordStyle::Form::Formatted;
  // After C++ has read the literal, the format ends in \\\t: an escaped backslash, then a tab.
  // Likewise %%p is a percent sign and a plain p, not the path.
  formatted.format = watch::parseRecordFormat("%i %n/%c %x %f %%p=%p \\\\\\t");
  const watch::EventRecord event{2, 5, std::string("/tmp/caf\xE9"), 0x10100, 77};
  EXPECT_EQ(watch::formatRecord(event, names, formatted), "77 2/5 0x00010100 Created,IsFile %p=/tmp/caf\\xE9 \\\t\n");
  const watch::EventRecord nilPath{0, 1, std::nullopt, 0, 3};
  // A missing path leaves its field empty while the text around it stays, so the columns keep
  // their places.
  EXPECT_EQ(watch::formatRecord(nilPath, names, formatted), "3 0/1 0x00000000 None %p= \\\t\n");
}

// The time the event was reported, to the millisecond: in UTC, and in local time with its offset.
TEST(EventRecord, TimesInUtcAndLocalTime) {
  const watch::FlagNames names(kConstants);
  watch::RecordStyle formatted;
  formatted.form = watch::RecordStyle::Form::Formatted;
  formatted.format = watch::parseRecordFormat("%T|%t");
  watch::EventRecord event{0, 1, std::string("/tmp/a"), 0, 1};
  // 2026-12-31 18:04:19.123 UTC.
  event.reported = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798740259123));
  const char *const zone = std::getenv("TZ");
  // Copied, since setenv may invalidate what getenv returned; afterwards the pointer only tells
  // whether TZ was set.
  const std::string before = zone ? zone : "";
  // POSIX counts TZ offsets westwards, so -1:30 lies east of UTC: 18:04 becomes 19:34.
  setenv("TZ", "<+0130>-1:30", 1);
  tzset();
  EXPECT_EQ(watch::formatRecord(event, names, formatted), "2026-12-31T18:04:19.123Z|2026-12-31T19:34:19.123+01:30\n");
  setenv("TZ", "<-08>8", 1);
  tzset();
  // This leaves -1 ms, which must round down to second -1 and .999, not towards zero.
  event.reported -= std::chrono::milliseconds(1798740259123 + 1);  // just before 1970 in UTC
  EXPECT_EQ(watch::formatRecord(event, names, formatted), "1969-12-31T23:59:59.999Z|1969-12-31T15:59:59.999-08:00\n");
  // The zone belongs to the whole process, so later tests would inherit it. An unset TZ is unset
  // again, as an empty one means something else.
  if (zone) setenv("TZ", before.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(RecordFormat, RefusedFormatsSayWhy) {
  const struct {
    const char *format;
    const char *message;
  } cases[] = {
      {"%q", "unknown field '%q' (the fields are %p %f %x %i %n %c %t %T and %%)"},
      {"%P", "unknown field '%P' (the fields are %p %f %x %i %n %c %t %T and %%)"},
      {"a\\r", "unknown escape '\\r' (the escapes are \\t \\n and \\\\)"},
      {"%p%", "'%' at the end, with nothing after it"},
      {"%p\\", "'\\' at the end, with nothing after it"},
  };
  for (const auto &c : cases) {
    try {
      watch::parseRecordFormat(c.format);
      // Not fatal, so the remaining formats are still tried.
      ADD_FAILURE() << c.format << " was accepted";
    } catch (const watch::FormatError &e) {
      // Compares the characters; EXPECT_EQ would compare the two pointers.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
