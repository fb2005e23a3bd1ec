// Dates as a person types them on the command line, read into the fields of a host Date.
#ifndef FSEVENTS_WATCH_LOCAL_TIME_TEXT_H
#define FSEVENTS_WATCH_LOCAL_TIME_TEXT_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace watch {

struct LocalDateTime {
  std::int64_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;

  bool operator==(const LocalDateTime &o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second;
  }
};

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" ('T' may stand for the space);
// nothing for other text or fields out of range.
std::optional<LocalDateTime> parseLocalDateTime(std::string_view text);

}  // namespace watch

#endif
