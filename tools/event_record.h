// One event as the class's Callback handed it over, and the one record the watcher prints for it.
#ifndef FSEVENTS_WATCH_EVENT_RECORD_H
#define FSEVENTS_WATCH_EVENT_RECORD_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "flag_names.h"
#include "record_format.h"

namespace watch {

struct EventRecord {
  std::int64_t index = 0;
  std::int64_t count = 0;
  std::optional<std::string> path;  // the name's bytes; nothing when the event came with a nil path
  std::int64_t flags = 0;
  std::uint64_t id = 0;
  std::chrono::system_clock::time_point reported{};  // when the watcher was handed the event
};

struct RecordStyle {
  enum class Form {
    Line,       // "ID FLAGS PATH" (the path left out when nil)
    Json,       // {"id":N,"flags":N,"flagNames":[...],"path":"..."|null,"index":N,"count":N}
    PathAlone,  // the path and nothing else (for NUL-ended records, as xargs -0 wants them)
    Formatted,  // by `format`
  };
  Form form = Form::Line;
  RecordFormat format;
  bool rawPaths = false;   // the path's bytes unchanged (NUL-ended records, not to a terminal)
  char terminator = '\n';  // '\0' for paths that may hold newlines
};

// The record in its form, then the terminator.
std::string formatRecord(const EventRecord &event, const FlagNames &names, const RecordStyle &style);

}  // namespace watch

#endif
