#include "event_record.h"

#include "json_text.h"
#include "terminal_text.h"

namespace watch {

namespace {

// Flags arrive as the host's Integer holding a 32-bit word.
std::uint32_t flagWord(std::int64_t flags) { return static_cast<std::uint32_t>(flags); }

std::string textRecord(const EventRecord &event, const FlagNames &names, bool rawPaths) {
  std::string line = std::to_string(event.id);
  line.reserve(64 + (event.path ? event.path->size() : 0));
  line += ' ';
  names.appendJoined(line, flagWord(event.flags));
  if (event.path) {
    line += ' ';
    line += rawPaths ? *event.path : terminalSafe(*event.path);
  }
  return line;
}

std::string jsonRecord(const EventRecord &event, const FlagNames &names) {
  std::string names_json;
  for (const std::string &name : names.names(flagWord(event.flags))) {
    names_json += names_json.empty() ? "" : ",";
    names_json += jsonString(name);
  }
  return "{\"id\":" + std::to_string(event.id) + ",\"flags\":" + std::to_string(event.flags) + ",\"flagNames\":[" +
         names_json + "],\"path\":" + (event.path ? jsonString(*event.path) : std::string("null")) +
         ",\"index\":" + std::to_string(event.index) + ",\"count\":" + std::to_string(event.count) + "}";
}

}  // namespace

std::string formatRecord(const EventRecord &event, const FlagNames &names, const RecordStyle &style) {
  std::string record = style.json ? jsonRecord(event, names) : textRecord(event, names, style.rawPaths);
  record += style.terminator;
  return record;
}

}  // namespace watch
