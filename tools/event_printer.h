// Writes the records of the events as they arrive, and tells when --count has been reached.
#ifndef FSEVENTS_WATCH_EVENT_PRINTER_H
#define FSEVENTS_WATCH_EVENT_PRINTER_H

#include <cstdint>
#include <cstdio>
#include <optional>

#include "event_record.h"
#include "flag_names.h"

namespace watch {

class EventPrinter {
 public:
  EventPrinter(std::FILE *out, FlagNames names, RecordStyle style, std::optional<std::uint64_t> limit);

  // Prints the event unless the limit was reached before. The output is flushed at the end of
  // each batch (and when the limit is reached), so a reader sees a batch as soon as it came, at
  // one write per batch.
  void print(const EventRecord &event);
  bool limitReached() const { return limit_ && printed_ >= *limit_; }
  void flush() { std::fflush(out_); }

 private:
  std::FILE *out_;
  FlagNames names_;
  RecordStyle style_;
  std::optional<std::uint64_t> limit_;
  std::uint64_t printed_ = 0;
};

}  // namespace watch

#endif
