/*
 * Issues ids from an atomic counter, so two threads never get the same one; the clock is read
 * once, at first use.
 */
#include "event_ids.h"

#include <atomic>
#include <chrono>

namespace fsevents {
namespace {

constexpr long long kSecondsFrom1970To2001 = 978307200;

FSEventStreamEventId seed() {
  auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
  return static_cast<FSEventStreamEventId>(micros - kSecondsFrom1970To2001 * 1000000LL);
}

std::atomic<FSEventStreamEventId> &lastId() {
  static std::atomic<FSEventStreamEventId> last{seed()};
  return last;
}

}  // namespace

// fetch_add() returns the value before the addition, hence the one added here.
FSEventStreamEventId nextEventId() { return lastId().fetch_add(1) + 1; }

FSEventStreamEventId currentEventId() { return lastId().load(); }

}  // namespace fsevents
