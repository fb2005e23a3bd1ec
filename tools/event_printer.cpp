#include "event_printer.h"

#include <string>
#include <utility>

namespace watch {

EventPrinter::EventPrinter(std::FILE *out, FlagNames names, RecordStyle style, std::optional<std::uint64_t> limit)
    : out_(out), names_(std::move(names)), style_(style), limit_(limit) {}

void EventPrinter::print(const EventRecord &event) {
  if (limitReached()) return;
  const std::string record = formatRecord(event, names_, style_);
  std::fwrite(record.data(), 1, record.size(), out_);
  ++printed_;
  if (event.index + 1 >= event.count || limitReached()) flush();
}

}  // namespace watch
