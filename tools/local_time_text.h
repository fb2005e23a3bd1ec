// Dates as a person types them on the command line (ISO 8601), read into the fields of a host
// Date, with the offset from UTC when the text gives one.
#ifndef FSEVENTS_WATCH_LOCAL_TIME_TEXT_H
#define FSEVENTS_WATCH_LOCAL_TIME_TEXT_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace watch {

struct LocalDateTime {
  std::int64_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::optional<std::int64_t> utcOffset;  // seconds east of UTC; nothing: local time

  bool operator==(const LocalDateTime &o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second && utcOffset == o.utcOffset;
  }
};

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" ('T' may stand for the space), the
// time optionally followed by "Z", "+HH:MM", "-HH:MM", "+HHMM" or "+HH" (ISO 8601's offsets);
// nothing for other text or fields out of range.
std::optional<LocalDateTime> parseLocalDateTime(std::string_view text);

// Seconds since 2001-01-01 00:00 UTC (the class's absolute time) of a time that carries its
// offset from UTC.
double absoluteTimeOfUtc(const LocalDateTime &time);

}  // namespace watch

#endif
