/*
 * Collects formatted records in one string and passes them to the output in batches. Once the
 * limit, a stop or a failed write has ended the printing, further events are dropped; a limit of 0
 * ends it from the start.
 */
#include "event_printer.h"

#include <utility>

#include "watch_failure.h"

namespace watch {

namespace {

constexpr std::size_t kPendingLimit = 64 * 1024;

}  // namespace

EventPrinter::EventPrinter(RecordOutput &out, FlagNames names, RecordStyle style, std::optional<std::uint64_t> limit)
    : out_(out), names_(std::move(names)), style_(std::move(style)), limit_(limit) {}

void EventPrinter::print(const EventRecord &event) {
  if (ended()) return;
  pending_ += formatRecord(event, names_, style_);
  ++printed_;
  if (event.index + 1 >= event.count || limitReached() || pending_.size() >= kPendingLimit) flush();
}

void EventPrinter::flush() {
  if (pending_.empty() || givenUp_ || failure_) return;
  try {
    givenUp_ = out_.write(pending_) == RecordOutput::Result::Stopped;
  } catch (const WatchFailure &e) {
    // Kept as text instead of thrown on, so the caller learns of it through ended() and failure().
    failure_ = e.what();
  }
  pending_.clear();
}

}  // namespace watch
