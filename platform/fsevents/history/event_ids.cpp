#include "event_ids.h"

#include <algorithm>
#include <chrono>

namespace fsevents {
namespace {

constexpr long long kSecondsFrom1970To2001 = 978307200;

std::atomic<FSEventStreamEventId> &ownCounter() {
  static std::atomic<FSEventStreamEventId> own{clockEventId()};
  return own;
}

std::atomic<std::atomic<FSEventStreamEventId> *> &counter() {
  static std::atomic<std::atomic<FSEventStreamEventId> *> active{&ownCounter()};
  return active;
}

void raise(std::atomic<FSEventStreamEventId> &target, FSEventStreamEventId floor) {
  FSEventStreamEventId seen = target.load();
  while (seen < floor && !target.compare_exchange_weak(seen, floor)) {
  }
}

}  // namespace

FSEventStreamEventId clockEventId() {
  auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
  // A clock set before 2001 starts the counter at 0, not at 2^64 less a little: the ids are
  // then raised above every stored one, and stay below 2^63, which the store can hold.
  return static_cast<FSEventStreamEventId>(std::max<long long>(0, micros - kSecondsFrom1970To2001 * 1000000LL));
}

FSEventStreamEventId nextEventId() { return nextEventIds(1); }

namespace {

// This process's own, beside the counter other processes may share.
std::atomic<FSEventStreamEventId> &lastIssued() {
  static std::atomic<FSEventStreamEventId> last{0};
  return last;
}

}  // namespace

FSEventStreamEventId nextEventIds(unsigned count) {
  const FSEventStreamEventId first = counter().load(std::memory_order_acquire)->fetch_add(count) + 1;
  raise(lastIssued(), first + count - 1);
  return first;
}

FSEventStreamEventId lastIdIssuedHere() { return lastIssued().load(); }

FSEventStreamEventId currentEventId() { return counter().load(std::memory_order_acquire)->load(); }

void raiseEventIds(FSEventStreamEventId floor) { raise(*counter().load(std::memory_order_acquire), floor); }

void useSharedEventIds(std::atomic<FSEventStreamEventId> &shared) {
  raise(shared, currentEventId());
  counter().store(&shared, std::memory_order_release);
}

}  // namespace fsevents
