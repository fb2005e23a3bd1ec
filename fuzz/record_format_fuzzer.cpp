// --format, then a record made by it: the input is the format, then the event's path. A format
// is refused with a FormatError or read; the record it makes from any path is one line (the
// path escaped), unless the format itself asks for a newline.
#include <cstdint>
#include <string>

#include "event_record.h"
#include "flag_names.h"
#include "fuzz_checks.h"
#include "fuzz_input.h"
#include "record_format.h"

namespace {

using fuzzing::FuzzInput;
using fuzzing::require;

const watch::FlagNames &flagNames() {
  static const watch::FlagNames names({{"kFSEventStreamEventFlagNone", 0},
                                       {"kFSEventStreamEventFlagMustScanSubDirs", 1},
                                       {"kFSEventStreamEventFlagItemCreated", 0x100},
                                       {"kFSEventStreamEventFlagItemIsFile", 0x10000}});
  return names;
}

bool asksForNewline(const watch::RecordFormat &format) {
  for (const watch::FormatPiece &piece : format)
    if (piece.field == watch::FormatField::Text && piece.text.find('\n') != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  const size_t formatLength = input.byte();
  std::string rest = input.rest();
  const std::string formatText = rest.substr(0, formatLength);
  const std::string path = rest.substr(std::min(formatLength, rest.size()));
  watch::RecordStyle style;
  style.form = watch::RecordStyle::Form::Formatted;
  try {
    style.format = watch::parseRecordFormat(formatText);
  } catch (const watch::FormatError &) {
    return 0;
  }
  const watch::EventRecord event{0, 1, path, static_cast<std::int64_t>(path.size()) * 0x101, path.size()};
  const std::string record = watch::formatRecord(event, flagNames(), style);
  require(!record.empty() && record.back() == '\n', "a record ends with its terminator");
  if (!asksForNewline(style.format))
    require(record.find('\n') == record.size() - 1, "a record is one line whatever the path holds");
  return 0;
}
