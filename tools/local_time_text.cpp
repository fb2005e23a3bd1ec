/*
 * Turns a typed ISO 8601 date into fields and, from those, into seconds since 2001. The parser
 * walks the text once with a single position that the small readers advance only when they
 * succeed, so a failed step can give up at once. Field ranges are checked after the shape has been
 * read, the offset's limits inside its own reader.
 */
#include "local_time_text.h"

#include <cctype>
#include <ctime>

namespace watch {

namespace {

// Reads exactly `digits` decimal digits at `position` and moves past them.
std::optional<std::int64_t> readNumber(std::string_view text, std::size_t &position, std::size_t digits) {
  if (position + digits > text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[position + i];
    // isdigit is undefined for a negative char, hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  position += digits;
  return value;
}

bool readSeparator(std::string_view text, std::size_t &position, std::string_view allowed) {
  if (position >= text.size() || allowed.find(text[position]) == std::string_view::npos) return false;
  ++position;
  return true;
}

bool inRange(const LocalDateTime &t) {
  // Second 60 admits a leap second.
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23 && t.minute <= 59 && t.second <= 60;
}

// "Z", "+HH", "+HHMM" or "+HH:MM" (or with '-'), from `position` to the end of the text.
std::optional<std::int64_t> readOffset(std::string_view text, std::size_t position) {
  if (text.substr(position) == "Z") return 0;
  if (position >= text.size() || (text[position] != '+' && text[position] != '-')) return std::nullopt;
  const std::int64_t sign = text[position++] == '-' ? -1 : 1;
  const std::optional<std::int64_t> hours = readNumber(text, position, 2);
  // Zero stands when the text ends after the hours, as in "+05".
  std::optional<std::int64_t> minutes = 0;
  if (position < text.size()) {
    if (text[position] == ':') ++position;
    minutes = readNumber(text, position, 2);
  }
  if (!hours || !minutes || position != text.size() || *hours > 23 || *minutes > 59) return std::nullopt;
  // "-03:30" gives -(3 * 3600 + 30 * 60) = -12600.
  return sign * (*hours * 3600 + *minutes * 60);
}

}  // namespace

std::optional<LocalDateTime> parseLocalDateTime(std::string_view text) {
  LocalDateTime t;
  std::size_t at = 0;
  auto field = [&](std::int64_t &into, std::size_t digits) {
    auto value = readNumber(text, at, digits);
    if (value) into = *value;
    return value.has_value();
  };
  if (!field(t.year, 4) || !readSeparator(text, at, "-") || !field(t.month, 2) || !readSeparator(text, at, "-") ||
      !field(t.day, 2))
    return std::nullopt;
  // A date alone keeps the struct's zero time and no offset.
  if (at < text.size()) {
    if (!readSeparator(text, at, " T") || !field(t.hour, 2) || !readSeparator(text, at, ":") || !field(t.minute, 2))
      return std::nullopt;
    // Seconds may be missing, but a colon commits the text to two more digits; in "12:30+02" the
    // '+' is left for the offset.
    if (at < text.size() && text[at] == ':' && (!readSeparator(text, at, ":") || !field(t.second, 2)))
      return std::nullopt;
    if (at < text.size()) {
      t.utcOffset = readOffset(text, at);
      if (!t.utcOffset) return std::nullopt;
      // readOffset took the position by value and accepted the text to its end, so ours moves
      // there now.
      at = text.size();
    }
  }
  if (at != text.size() || !inRange(t)) return std::nullopt;
  return t;
}

// timegm reads the fields as UTC whatever the local zone, and the offset is then taken off:
// 2001-01-01 01:00+01:00 is 978310800 - 3600 - 978307200 = 0. A time without an offset counts as
// UTC.
double absoluteTimeOfUtc(const LocalDateTime &time) {
  constexpr double kUnixSecondsAt2001 = 978307200;
  std::tm fields{};
  fields.tm_year = static_cast<int>(time.year - 1900);
  fields.tm_mon = static_cast<int>(time.month - 1);
  fields.tm_mday = static_cast<int>(time.day);
  fields.tm_hour = static_cast<int>(time.hour);
  fields.tm_min = static_cast<int>(time.minute);
  fields.tm_sec = static_cast<int>(time.second);
  return static_cast<double>(timegm(&fields) - time.utcOffset.value_or(0)) - kUnixSecondsAt2001;
}

}  // namespace watch
