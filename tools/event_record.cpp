/*
 * Turns one event into the text of one record. formatRecord picks the builder for the style's form
 * and adds the terminator last, so no builder writes it. The forms share their helpers: flags are
 * cut to 32 bits before they are named or shown as hex, and paths go through appendPath, which
 * escapes them for a terminal unless raw bytes were asked for. JSON has its own escaping and
 * ignores rawPaths.
 */
#include "event_record.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base64_text.h"
#include "json_text.h"
#include "utf8_sequence.h"
#include "terminal_text.h"

namespace watch {

namespace {

// Flags arrive as the host's Integer holding a 32-bit word.
std::uint32_t flagWord(std::int64_t flags) { return static_cast<std::uint32_t>(flags); }

void appendPath(std::string &out, const EventRecord &event, bool rawPaths) {
  // A nil path adds nothing, so a PathAlone record is then the terminator alone.
  if (event.path) out += rawPaths ? *event.path : terminalSafe(*event.path);
}

std::string hexFlags(std::int64_t flags) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", flagWord(flags));
  return text;
}

// ISO 8601 to the millisecond: "2027-01-03T18:30:05.123+01:00", or with "Z" in UTC.
std::string timeText(std::chrono::system_clock::time_point when, bool utc) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch()).count();
  // Division rounds toward zero, so a time before 1970 may need one second less: -1 ms gives 0 - 1
  // = -1 s here and (-1 + 1000) % 1000 = 999 ms below.
  const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000 - (sinceEpoch % 1000 < 0));
  const long millis = static_cast<long>(((sinceEpoch % 1000) + 1000) % 1000);
  std::tm fields{};
  if (utc)
    gmtime_r(&seconds, &fields);
  else
    localtime_r(&seconds, &fields);
  char text[48];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
  std::snprintf(text + length, sizeof text - length, ".%03ld", millis);
  // Copied out here, because the buffer is used again for the offset.
  std::string result = text;
  if (utc) return result + "Z";
  const long offset = fields.tm_gmtoff;
  // The sign is written apart and the digits come from the absolute value: -12600 s gives 12600 /
  // 3600 = 3 and 1800 / 60 = 30, so "-03:30".
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 3600,
                std::labs(offset) % 3600 / 60);
  return result + text;
}

std::string lineRecord(const EventRecord &event, const FlagNames &names, bool rawPaths) {
  std::string line = std::to_string(event.id);
  line.reserve(64 + (event.path ? event.path->size() : 0));
  line += ' ';
  names.appendJoined(line, flagWord(event.flags));
  // The space goes with the path, so a nil path leaves no trailing blank.
  if (event.path) line += ' ';
  appendPath(line, event, rawPaths);
  return line;
}

std::string jsonRecord(const EventRecord &event, const FlagNames &names) {
  std::string names_json;
  for (const std::string &name : names.names(flagWord(event.flags))) {
    names_json += names_json.empty() ? "" : ",";
    names_json += jsonString(name);
  }
  // JSON text is UTF-8: a name that is not carries its exact bytes beside the readable path.
  const std::string bytes =
      event.path && !isUtf8(*event.path) ? ",\"pathBytes\":\"" + base64(*event.path) + "\"" : std::string();
  // `flags` is printed whole, as it arrived; only the names come from its low 32 bits.
  return "{\"id\":" + std::to_string(event.id) + ",\"flags\":" + std::to_string(event.flags) + ",\"flagNames\":[" +
         names_json + "],\"path\":" + (event.path ? jsonString(*event.path) : std::string("null")) + bytes +
         ",\"index\":" + std::to_string(event.index) + ",\"count\":" + std::to_string(event.count) + "}";
}

std::string formattedRecord(const EventRecord &event, const FlagNames &names, const RecordStyle &style) {
  std::string record;
  // Pieces are written in their order; literal text is copied as it stands, so only paths are
  // escaped.
  for (const FormatPiece &piece : style.format) {
    switch (piece.field) {
      case FormatField::Text:
        record += piece.text;
        break;
      case FormatField::Path:
        appendPath(record, event, style.rawPaths);
        break;
      case FormatField::FlagNames:
        names.appendJoined(record, flagWord(event.flags));
        break;
      case FormatField::FlagsHex:
        record += hexFlags(event.flags);
        break;
      case FormatField::Id:
        record += std::to_string(event.id);
        break;
      case FormatField::Index:
        record += std::to_string(event.index);
        break;
      case FormatField::Count:
        record += std::to_string(event.count);
        break;
      case FormatField::LocalTime:
        record += timeText(event.reported, false);
        break;
      case FormatField::UtcTime:
        record += timeText(event.reported, true);
        break;
    }
  }
  return record;
}

}  // namespace

std::string formatRecord(const EventRecord &event, const FlagNames &names, const RecordStyle &style) {
  std::string record;
  switch (style.form) {
    case RecordStyle::Form::Line:
      record = lineRecord(event, names, style.rawPaths);
      break;
    case RecordStyle::Form::Json:
      record = jsonRecord(event, names);
      break;
    case RecordStyle::Form::PathAlone:
      appendPath(record, event, style.rawPaths);
      break;
    case RecordStyle::Form::Formatted:
      record = formattedRecord(event, names, style);
      break;
  }
  // Added as a char, so '\0' becomes a real byte of the record, and only a write that goes by
  // size() keeps it.
  record += style.terminator;
  return record;
}

}  // namespace watch
