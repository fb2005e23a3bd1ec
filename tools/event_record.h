// One event as the class's Callback handed it over, and the one record the watcher prints for it.
#ifndef FSEVENTS_WATCH_EVENT_RECORD_H
#define FSEVENTS_WATCH_EVENT_RECORD_H

#include <cstdint>
#include <optional>
#include <string>

#include "flag_names.h"

namespace watch {

struct EventRecord {
  std::int64_t index = 0;
  std::int64_t count = 0;
  std::optional<std::string> path;  // nothing when the event came with a nil path
  std::int64_t flags = 0;
  std::uint64_t id = 0;
};

struct RecordStyle {
  bool json = false;
  bool rawPaths = false;   // the path's bytes unchanged (NUL-ended text records, not to a terminal)
  char terminator = '\n';  // '\0' for paths that may hold newlines
};

// "ID FLAGS PATH" (the path left out when nil), or one JSON object:
// {"id":N,"flags":N,"flagNames":[...],"path":"..."|null,"index":N,"count":N}; then the terminator.
std::string formatRecord(const EventRecord &event, const FlagNames &names, const RecordStyle &style);

}  // namespace watch

#endif
