// Writes the records of the events as they arrive, and tells when the watch should end: --count
// reached, a stop that gave up the output, or an output that failed.
#ifndef FSEVENTS_WATCH_EVENT_PRINTER_H
#define FSEVENTS_WATCH_EVENT_PRINTER_H

#include <cstdint>
#include <optional>
#include <string>

#include "event_record.h"
#include "flag_names.h"
#include "record_output.h"

namespace watch {

class EventPrinter {
 public:
  EventPrinter(RecordOutput &out, FlagNames names, RecordStyle style, std::optional<std::uint64_t> limit);

  // Prints the event unless the printing has ended. The records leave at the end of each batch
  // (and when the limit is reached), so a reader sees a batch as soon as it came, at one write
  // per batch; a long batch leaves in parts of a bounded size.
  void print(const EventRecord &event);
  void flush();
  bool ended() const { return limitReached() || givenUp_ || failure_; }
  std::uint64_t printed() const { return printed_; }
  // Why the output failed, if it did.
  const std::optional<std::string> &failure() const { return failure_; }

 private:
  bool limitReached() const { return limit_ && printed_ >= *limit_; }

  RecordOutput &out_;
  FlagNames names_;
  RecordStyle style_;
  std::optional<std::uint64_t> limit_;
  std::uint64_t printed_ = 0;
  std::string pending_;
  bool givenUp_ = false;
  std::optional<std::string> failure_;
};

}  // namespace watch

#endif
