// --format: a record made of the event's fields, with the habits of the other watchers' --format.
#ifndef FSEVENTS_WATCH_RECORD_FORMAT_H
#define FSEVENTS_WATCH_RECORD_FORMAT_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace watch {

enum class FormatField { Text, Path, FlagNames, FlagsHex, Id, Index, Count, LocalTime, UtcTime };

struct FormatPiece {
  FormatField field;
  std::string text;  // for FormatField::Text

  bool operator==(const FormatPiece &o) const { return field == o.field && text == o.text; }
};

using RecordFormat = std::vector<FormatPiece>;

// A format that cannot be read; the message says what is wrong with it.
class FormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// %p path, %f flag names joined by commas, %x flags in hexadecimal, %i id, %n index in the batch,
// %c batch count, %t the time the event was reported in local time and %T in UTC (ISO 8601, to
// the millisecond), %% a percent sign; \t, \n and \\ a tab, a newline and a backslash; every other
// character as it is. Throws FormatError for any other % or \ sequence.
RecordFormat parseRecordFormat(std::string_view format);

}  // namespace watch

#endif
